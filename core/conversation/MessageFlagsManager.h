// The message flags manager: the user's flags in the room model, the flagged
// marks of messages, the user's toggle (shown at once, undone when the server
// refuses), flag changes made elsewhere, the flags of removed rooms, one
// telemetry event per toggle, and the full resynchronisation with the server.
//
// A flag made here is provisional (a client-made id) until the server answers
// with its own; an unflag asked for meanwhile is held until that id is known,
// since the server cannot remove a flag by an id it never gave. A sync keeps
// every flag the user changed after it started: the server's list it works
// from may predate the change.
#pragma once

#include "core/conversation/IMessageFlagsManager.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class ICoreFramework;
class IConversationAdapter;
class ConversationServiceBase;
class ConversationServiceFactory;
class MessagePipelineLink;

namespace model {
class Conversation;
class IConversationModel;
struct Message;
} // namespace model

class MessageFlagsManager : public IMessageFlagsManager, public std::enable_shared_from_this<MessageFlagsManager> {
public:
    using BulkCompletion = std::function<void(const std::vector<transport::AdapterFlag>&, int64_t)>;

    MessageFlagsManager(
        teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core, uint64_t batchSize);
    ~MessageFlagsManager() override;

    void init() override;
    std::vector<FlagPtr> getMessageFlags() override;
    FlagPtr getMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    FlagPtr getMessageFlag(const teliq::guid& flagId) override;
    void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    bool isFlagsAvailable() override;
    void handleConversationsRemoval(const std::vector<teliq::guid>& conversationIds) override;
    void addMessageFlags(const std::vector<FlagPtr>& flags, bool persist) override;
    void syncFlags() override;
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool added) override;

    void onMessageFlagsAdded(const std::vector<transport::AdapterFlag>& flags, bool local);
    void onMessageFlagsRemoved(const std::vector<transport::AdapterFlag>& flags);
    void updateToggleMessageFlagMetric(const FlagPtr& flag, bool succeeded, bool isFlagRequest);
    // Fetches the flagged activities in batches, then reconciles; the
    // completion gets the largest published time.
    void bulkProcessFlags(const std::vector<transport::AdapterFlag>& flags, std::function<void(int64_t)> completion);

    // Who puts a flagged message missing from its room there; the room model's by default.
    void setMessagePipeline(std::shared_ptr<MessagePipelineLink> link);

private:
    using RoomPtr = std::shared_ptr<model::Conversation>;

    void bulkProcessFlags(
        const std::vector<transport::AdapterFlag>& flags, std::function<void(int64_t)> completion, uint64_t syncStart);
    void _bulkProcessFlags(const std::vector<transport::AdapterFlag>& flags, BulkCompletion next, int64_t largestTime,
        std::vector<transport::AdapterFlag> fetched);
    void reconcile(
        const std::vector<transport::AdapterFlag>& fetched, const std::set<teliq::guid>& listedIds, uint64_t syncStart);
    void onFlagReply(const teliq::guid& provisionalId, const transport::AdapterFlag& request,
        const std::vector<transport::AdapterFlag>& flags, transport::FlagError error);
    void sendUnflag(const FlagPtr& flag);
    void onUnflagReply(const FlagPtr& flag, transport::FlagError error);
    void setMessageFlagState(const teliq::guid& conversationId, const teliq::guid& messageId, bool flagged);
    RoomPtr findRoom(const transport::AdapterActivity& activity);
    void checkModel() const;
    // Records a change of the user's own to the message's flag.
    void markChanged(const teliq::guid& messageId);
    bool changedSince(const teliq::guid& messageId, uint64_t generation);
    bool wasRemoved(const teliq::guid& flagId);

    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IConversationAdapter> mAdapter;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<ConversationServiceBase> mConversationService;
    std::shared_ptr<MessagePipelineLink> mPipeline;
    const uint64_t mBatchSize;

    std::atomic<uint64_t> mGeneration{0};
    std::mutex mMutex;
    std::map<teliq::guid, uint64_t> mChanged;
    // Server flag ids removed from the model: a late echo of one never comes back.
    std::set<teliq::guid> mRemoved;
};
