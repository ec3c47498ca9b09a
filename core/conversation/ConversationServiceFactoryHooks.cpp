// The factory's hooks for the scheduled-event, message-flag and room-settings
// managers.
#include "core/conversation/ConversationServiceFactory.h"

#include "core/conversation/MessageFlagsManager.h"
#include "core/conversation/RoomSettingsManager.h"
#include "core/conversation/ScheduledEventManager.h"

std::shared_ptr<IMessageFlagsManager> ConversationServiceFactory::createMessageFlagsManager()
{
    return std::make_shared<MessageFlagsManager>(
        teliq::handle<ConversationServiceFactory>(shared_from_this()), mCoreFramework, mConfig->flagsBatchLimit);
}

std::shared_ptr<IScheduledEventManager> ConversationServiceFactory::createScheduledEventManager()
{
    return std::make_shared<ScheduledEventManager>(
        teliq::handle<ConversationServiceFactory>(shared_from_this()), mCoreFramework);
}

std::shared_ptr<IRoomSettingsManager> ConversationServiceFactory::createRoomSettingsManager()
{
    return std::make_shared<RoomSettingsManager>(
        teliq::handle<ConversationServiceFactory>(shared_from_this()), mCoreFramework);
}
