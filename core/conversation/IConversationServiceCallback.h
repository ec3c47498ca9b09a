// The listener interface of the conversation service: every change its
// managers make to rooms, messages, people, transfers and flags. Listeners
// are held weakly and called synchronously on the thread that raised the
// change (any core thread); those that need another thread move there
// themselves.
#pragma once

#include "core/model/AlertType.h"
#include "core/model/ConversationError.h"
#include "core/runtime/Guid.h"

#include <string>
#include <vector>

class IConversationServiceCallback {
public:
    virtual void onConversationsRemoved(std::vector<teliq::guid> conversationIds, bool initiatedByUser) = 0;
    virtual void onConversationsArrived(std::vector<teliq::guid> conversationIds) = 0;
    virtual void onConversationsChanged(std::vector<teliq::guid> conversationIds) = 0;
    virtual void onConversationIdChanged(teliq::guid newId, teliq::guid previousId) = 0;
    virtual void onOneOnOneFoundWithDeletedUser(teliq::guid conversationId) = 0;
    virtual void onNotAllParticipantsAdded(std::vector<std::string> emails) = 0;
    virtual void onMessagesArrived(
        teliq::guid conversationId, std::vector<teliq::guid> messageIds, model::AlertType alertType)
        = 0;
    virtual void onMessagesChanged(teliq::guid conversationId, std::vector<teliq::guid> messageIds) = 0;
    virtual void onMessageIdChanged(teliq::guid conversationId, teliq::guid newId, teliq::guid previousId) = 0;
    virtual void onSyncingStatusChanged(bool isSyncing) = 0;
    virtual void onParticipantStatusChanged(
        teliq::guid conversationId, teliq::guid participantId, bool added, bool moderator)
        = 0;
    virtual void onParticipantsStatusChanged(teliq::guid conversationId) = 0;
    virtual void onDownloadProgress(
        teliq::guid conversationId, teliq::guid messageId, int32_t contentIndex, int32_t progress)
        = 0;
    virtual void onUploadProgress(
        teliq::guid conversationId, teliq::guid messageId, int32_t contentIndex, int32_t progress)
        = 0;
    virtual void onDownloadComplete(
        teliq::guid conversationId, teliq::guid messageId, int32_t contentIndex, std::string fileName)
        = 0;
    virtual void onDownloadFailed(
        teliq::guid conversationId, teliq::guid messageId, int32_t contentIndex, int32_t error)
        = 0;
    virtual void onReadersChanged(teliq::guid conversationId) = 0;
    // Two lists of equal length, pairwise.
    virtual void onSelfMentionsAdded(std::vector<teliq::guid> conversationIds, std::vector<teliq::guid> messageIds) = 0;
    virtual void onMessageFlagsAdded(std::vector<teliq::guid> conversationIds, std::vector<teliq::guid> messageIds) = 0;
    virtual void onMessageFlagsRemoved(std::vector<teliq::guid> conversationIds, std::vector<teliq::guid> messageIds)
        = 0;
    virtual void onFlagIdChanged(teliq::guid newId, teliq::guid previousId) = 0;
    // A room error names the room first and the null id second.
    virtual void onConversationErrorHappened(teliq::guid primaryId, teliq::guid secondaryId, ConversationError error)
        = 0;
    virtual void onUnreadCountersChanged() = 0;
    virtual void onMissingMessagesChanged(teliq::guid conversationId, bool fetching) = 0;
    virtual ~IConversationServiceCallback() = default;
};

namespace callbacks {

// Every operation empty, for listeners that need only some of them.
class ConversationService : public IConversationServiceCallback {
public:
    void onConversationsRemoved(std::vector<teliq::guid>, bool) override { }
    void onConversationsArrived(std::vector<teliq::guid>) override { }
    void onConversationsChanged(std::vector<teliq::guid>) override { }
    void onConversationIdChanged(teliq::guid, teliq::guid) override { }
    void onOneOnOneFoundWithDeletedUser(teliq::guid) override { }
    void onNotAllParticipantsAdded(std::vector<std::string>) override { }
    void onMessagesArrived(teliq::guid, std::vector<teliq::guid>, model::AlertType) override { }
    void onMessagesChanged(teliq::guid, std::vector<teliq::guid>) override { }
    void onMessageIdChanged(teliq::guid, teliq::guid, teliq::guid) override { }
    void onSyncingStatusChanged(bool) override { }
    void onParticipantStatusChanged(teliq::guid, teliq::guid, bool, bool) override { }
    void onParticipantsStatusChanged(teliq::guid) override { }
    void onDownloadProgress(teliq::guid, teliq::guid, int32_t, int32_t) override { }
    void onUploadProgress(teliq::guid, teliq::guid, int32_t, int32_t) override { }
    void onDownloadComplete(teliq::guid, teliq::guid, int32_t, std::string) override { }
    void onDownloadFailed(teliq::guid, teliq::guid, int32_t, int32_t) override { }
    void onReadersChanged(teliq::guid) override { }
    void onSelfMentionsAdded(std::vector<teliq::guid>, std::vector<teliq::guid>) override { }
    void onMessageFlagsAdded(std::vector<teliq::guid>, std::vector<teliq::guid>) override { }
    void onMessageFlagsRemoved(std::vector<teliq::guid>, std::vector<teliq::guid>) override { }
    void onFlagIdChanged(teliq::guid, teliq::guid) override { }
    void onConversationErrorHappened(teliq::guid, teliq::guid, ConversationError) override { }
    void onUnreadCountersChanged() override { }
    void onMissingMessagesChanged(teliq::guid, bool) override { }
};

} // namespace callbacks
