// The scheduled-event manager: turns the schedule, update and cancellation
// activities of meetings in a room into messages of that room. The room keeps
// one record per meeting (its newest version, by published time); records are
// never changed once shared: a newer version is a new record swapped into the
// room's map and into the earlier messages of the meeting.
//
// It keeps no state besides its handles and takes no lock of its own.
#pragma once

#include "core/conversation/IScheduledEventManager.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class ICoreFramework;
class IContactService;
class IConversationsManager;
class ConversationServiceBase;
class ConversationServiceFactory;
class MessagePipelineLink;

namespace model {
class Conversation;
class IConversationModel;
class ScheduledEvent;
} // namespace model

namespace transport {
struct AdapterScheduledEvent;
}

class ScheduledEventManager : public IScheduledEventManager {
public:
    ScheduledEventManager(teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core);
    ~ScheduledEventManager() override;

    void init() override;
    std::shared_ptr<model::Message> createAndPopulateScheduledEventMessage(
        const transport::AdapterActivity& adapterActivity) override;
    std::shared_ptr<model::Message> createAndPopulateScheduledEventUpdateMessage(
        const transport::AdapterActivity& adapterActivity) override;
    std::shared_ptr<model::Message> createAndPopulateScheduledEventDeleteMessage(
        const transport::AdapterActivity& adapterActivity) override;
    void onScheduleActivityArrived(const transport::AdapterActivity& adapterActivity) override;

    // The record to put on a new message: the stored one when it is as new,
    // else a new version, stored in the room and shown by its earlier messages.
    std::shared_ptr<model::ScheduledEvent> getCreateOrUpdateScheduledEvent(
        const std::shared_ptr<model::Conversation>& room, const transport::AdapterScheduledEvent& event,
        const teliq::guid& messageId, const teliq::guid& activityId, const std::string& encryptionKeyUrl);

    // Who adds and decrypts the messages; the room model's by default.
    void setMessagePipeline(std::shared_ptr<MessagePipelineLink> link);

private:
    std::shared_ptr<model::Message> build(
        const transport::AdapterActivity& adapterActivity, int32_t type, const std::string& text, bool first);

    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IConversationsManager> mConversationsManager;
    std::shared_ptr<MessagePipelineLink> mPipeline;
};
