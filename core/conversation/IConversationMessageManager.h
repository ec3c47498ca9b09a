// The message pipeline of the rooms, as the conversation service, the
// shared-files manager, the back-fill and the other managers reach it.
//
// Every operation has an empty default, so that stand-ins in tests implement
// only what they use; the message manager overrides all of them.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/conversation/MessagesWithClocks.h"
#include "core/model/AdapterActivity.h"
#include "core/model/FileData.h"
#include "core/model/Message.h"
#include "core/model/MessageValidationResult.h"
#include "core/model/VectorClock.h"
#include "core/richtext/MentionInfo.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Mention;
} // namespace model

struct DraftInfo;

class IConversationMessageManager : public IConversationServiceManager {
public:
    using ConversationPtr = std::shared_ptr<model::Conversation>;
    using MessagePtr = std::shared_ptr<model::Message>;
    using Messages = std::vector<MessagePtr>;
    using Clocks = std::vector<VectorClock::Clock>;
    using Activities = std::vector<transport::AdapterActivity>;

    void init() override { }
    ~IConversationMessageManager() override = default;

    // Checks the text, shows the message at once under a temporary id and
    // starts sending it; the outcome of the send never changes the answer.
    virtual MessageValidationResult sendMessage(
        const teliq::guid& /*roomId*/, const std::string& /*text*/, const std::vector<model::MentionInfo>& /*mentions*/)
    {
        return MessageValidationResult::Failed;
    }
    // Sends one of the user's own failed messages again under its id.
    virtual void retrySendMessage(const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/) { }
    virtual void deleteMessage(const teliq::guid& /*messageId*/) { }
    virtual void saveDraft(const teliq::guid& /*roomId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/, const std::vector<FileData>& /*files*/)
    {
    }
    // Null when the room is unknown or has no draft.
    virtual std::shared_ptr<DraftInfo> loadDraft(const teliq::guid& /*roomId*/) { return nullptr; }
    // Posts a message already in its room, encrypted with the room's key
    // (a provisional room is made real first); a failed post marks it failed.
    virtual void sendMessageWithEncryption(const teliq::guid& /*roomId*/, const MessagePtr& /*message*/) { }
    virtual void decryptAndProcessMessages(const ConversationPtr& /*room*/, Messages /*messages*/, bool /*flag*/) { }
    // The next page before (backward) or after the message or the time; the
    // completion is called at most once.
    virtual void fetchMoreMessages(const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/, bool /*backward*/,
        std::function<void(bool)> /*completion*/)
    {
    }
    virtual void fetchMoreMessages(
        const teliq::guid& /*roomId*/, int64_t /*time*/, bool /*backward*/, std::function<void(bool)> /*completion*/)
    {
    }
    virtual void fetchMissingMessages(const teliq::guid& /*roomId*/) { }
    virtual void syncMissingMessages() { }
    virtual void handleDeleteActivity(const ConversationPtr& /*room*/, const transport::AdapterActivity& /*activity*/)
    {
    }
    virtual void onDeleteActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onPostActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onContentUpdatedActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onMentionsArrived(const Activities& /*activities*/) { }
    virtual bool isMarkdownEnabled() const { return false; }
    virtual bool isMarkdownFeatureFlagEnabled() const { return false; }
    // One shared content per usable file, in file order.
    virtual std::vector<model::SharedContent> buildSharedContentModel(const std::vector<FileData>& /*files*/)
    {
        return {};
    }
    // Hands the messages and clocks to the model; returns the messages added.
    virtual Messages addMessagesToConversation(const ConversationPtr& /*room*/, const Messages& /*messages*/,
        bool /*latestMessages*/, bool /*persist*/, const Clocks& /*clocks*/, const Clocks& /*unusedClocks*/,
        bool /*flag*/)
    {
        return {};
    }
    virtual void addMessageToConversation(
        const ConversationPtr& /*room*/, const transport::AdapterActivity& /*activity*/)
    {
    }
    virtual void addMentionsToModel(const std::vector<std::shared_ptr<model::Mention>>& /*mentions*/, bool /*persist*/)
    {
    }
    virtual MessagesWithClocks createAndAddMessages(const Activities& /*activities*/, const ConversationPtr& /*room*/)
    {
        return {};
    }
    virtual void createAndAddMessage(const transport::AdapterActivity& /*activity*/, const ConversationPtr& /*room*/,
        MessagesWithClocks& /*messages*/)
    {
    }
    // Places the outgoing message, under a temporary id, in its room and shows
    // it. Null when the room is not in the model.
    virtual MessagePtr addOutboundMessageToModel(const teliq::guid& /*roomId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/, const std::vector<model::SharedContent>& /*contents*/)
    {
        return nullptr;
    }
    virtual MessagePtr createAndPopulateNormalMessage(const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual MessagePtr createAndPopulateTeamRoomAddedMessage(const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual MessagePtr createAndPopulateParticipantMessage(const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual MessagePtr createAndPopulateUpdatedConversationTitleMessage(
        const transport::AdapterActivity& /*activity*/, const std::string& /*title*/, bool /*decrypted*/)
    {
        return nullptr;
    }
    virtual MessagePtr createAndPopulateContentAssignMessage(const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual void onVantorSessionSummaryArrived(const transport::AdapterActivity& /*activity*/) { }
    // The text as shown: links marked up, mentions decorated.
    virtual std::string processTextFromMessage(const std::string& text) { return text; }
    virtual void emitConversationTitleUpdatedMessage(
        const ConversationPtr& /*room*/, const transport::AdapterActivity& /*activity*/, bool /*decrypted*/)
    {
    }
    // Turns fetched activities into the room's messages; returns the messages added.
    virtual Messages addFetchedActivities(
        const ConversationPtr& /*room*/, const Activities& /*activities*/, bool /*latestMessages*/)
    {
        return {};
    }
    virtual void setAllowRetentionDateReachedMsg(bool /*allow*/) { }
    virtual void removeMessagesForRetention() { }
};
