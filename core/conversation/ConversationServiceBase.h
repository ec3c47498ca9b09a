// The conversation service as its managers reach it: its rooms, its listener
// registry and the announcements made through that registry. The conversation
// service derives from this class; the managers hold it through weak handles.
#pragma once

#include "core/conversation/ConversationServiceNotificationManager.h"
#include "core/conversation/IConversationServiceCallback.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationService.h"
#include "core/runtime/NotificationHelper.h"

class ConversationServiceBase : public IConversationService,
                                public IConversationChangeNotifier,
                                public NotificationHelper<IConversationServiceCallback>,
                                public ConversationServiceNotificationManager<ConversationServiceBase> {
public:
    ~ConversationServiceBase() override = default;

    // The change notifier of the lower layers, answered by the announcements.
    void notifyOnMessagesChanged(const std::shared_ptr<model::Conversation>& room,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool onlyArrived) override
    {
        ConversationServiceNotificationManager::notifyOnMessagesChanged(room, messages, onlyArrived);
    }
    void notifyOnConversationsChanged(const std::vector<std::shared_ptr<model::Conversation>>& rooms) override
    {
        ConversationServiceNotificationManager::notifyOnConversationsChanged(rooms);
    }
};
