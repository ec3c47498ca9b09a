// The flag sync of the message flags manager: the server's whole flag list,
// its flagged activities fetched in batches one after another, then the
// model brought in line with the list.
#include "core/conversation/MessageFlagsManager.h"

#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/MessageFlag.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"

void MessageFlagsManager::syncFlags()
{
    TELIQ_LOG(Info, "Syncing flags");
    std::weak_ptr<MessageFlagsManager> weak = shared_from_this();
    // What the user changes from here on may be missing from the list asked for now.
    const uint64_t syncStart = mGeneration.load();
    mAdapter.get_shared()->getFlags(
        "0", [weak, syncStart](const std::vector<transport::AdapterFlag>& flags, transport::FlagError error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (error != transport::NoError) {
                TELIQ_LOG(Warn, "Failed to sync flags.");
                return;
            }
            self->bulkProcessFlags(flags, nullptr, syncStart);
        });
}

void MessageFlagsManager::bulkProcessFlags(
    const std::vector<transport::AdapterFlag>& flags, std::function<void(int64_t)> completion)
{
    bulkProcessFlags(flags, std::move(completion), mGeneration.load());
}

void MessageFlagsManager::bulkProcessFlags(
    const std::vector<transport::AdapterFlag>& flags, std::function<void(int64_t)> completion, uint64_t syncStart)
{
    if (flags.size() > mBatchSize) {
        auto telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
        auto node = telemetry->createEmptyNode();
        node->attachInteger("flagsBatchExceeded", static_cast<int>(flags.size()));
        telemetry->sendEvent(node, "Flags", model::NONE, false, true, true, false);
        TELIQ_LOG(
            Debug, "Number of flags requested: " + std::to_string(flags.size()) + "- Requesting in batches of 200");
    }
    std::set<teliq::guid> listed;
    for (const auto& flag : flags)
        listed.insert(flag.flagId);
    std::weak_ptr<MessageFlagsManager> weak = weak_from_this();
    BulkCompletion next = [weak, listed, syncStart, completion](
                              const std::vector<transport::AdapterFlag>& fetched, int64_t largestTime) {
        auto self = weak.lock();
        if (!self)
            return;
        self->reconcile(fetched, listed, syncStart);
        if (completion)
            completion(largestTime);
    };
    if (flags.empty()) {
        // The server holds no flag at all: what the model still has is stale.
        next({}, 0);
        return;
    }
    _bulkProcessFlags(flags, std::move(next), 0, {});
}

void MessageFlagsManager::_bulkProcessFlags(const std::vector<transport::AdapterFlag>& flags, BulkCompletion next,
    int64_t largestTime, std::vector<transport::AdapterFlag> fetched)
{
    const size_t count = std::min<size_t>(flags.size(), mBatchSize);
    if (count == 0)
        return;
    std::vector<transport::AdapterFlag> batch(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<transport::AdapterFlag> rest(flags.begin() + static_cast<std::ptrdiff_t>(count), flags.end());
    std::weak_ptr<MessageFlagsManager> weak = shared_from_this();
    mAdapter.get_shared()->bulkGetActivities(batch,
        [weak, next = std::move(next), rest = std::move(rest), largestTime, fetched = std::move(fetched)](
            const std::vector<transport::AdapterFlag>& reply, transport::FlagError error) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            fetched.insert(fetched.end(), reply.begin(), reply.end());
            if (error != transport::NoError) {
                TELIQ_LOG(Warn, "Failed to get flags.");
                return;
            }
            for (const auto& flag : reply)
                largestTime = std::max<int64_t>(largestTime, flag.activity.published);
            if (rest.empty())
                next(fetched, largestTime);
            else
                self->_bulkProcessFlags(rest, std::move(next), largestTime, std::move(fetched));
        });
}

void MessageFlagsManager::reconcile(
    const std::vector<transport::AdapterFlag>& fetched, const std::set<teliq::guid>& listedIds, uint64_t syncStart)
{
    const auto held = mConversationModel.get_shared()->getMessageFlags();
    std::set<teliq::guid> heldIds;
    std::set<teliq::guid> heldMessages;
    for (const auto& flag : held) {
        if (!flag)
            continue;
        heldIds.insert(flag->getFlagId());
        heldMessages.insert(flag->messageId);
    }

    std::vector<transport::AdapterFlag> toAdd;
    for (const auto& flag : fetched) {
        // A message the user unflagged since the list was asked for stays unflagged.
        if (heldIds.count(flag.flagId) || changedSince(flag.activity.activityId, syncStart))
            continue;
        toAdd.push_back(flag);
    }

    std::vector<transport::AdapterFlag> toRemove;
    for (const auto& flag : held) {
        if (!flag)
            continue;
        const auto id = flag->getFlagId();
        // Listed but not fetched (a partial answer) is still the server's flag;
        // a flag the user made since the list was asked for is not in it yet.
        if (listedIds.count(id) || flag->pendingAdd || changedSince(flag->messageId, syncStart))
            continue;
        transport::AdapterFlag gone;
        gone.flagId = id;
        toRemove.push_back(std::move(gone));
    }

    if (!toAdd.empty())
        onMessageFlagsAdded(toAdd, false);
    if (!toRemove.empty())
        onMessageFlagsRemoved(toRemove);
}
