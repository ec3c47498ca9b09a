// Fetches the activities a room's vector clock shows as missing, batched by a
// one-shot timer and paused while a room sync runs.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/AdapterMissingActivity.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <vector>

class MissingMessagesManagerCallback {
public:
    enum State : int32_t {
        Invalid = 0,
        // Fetching is switched on again for a room that waits with missing ranges.
        Started = 1,
        // A fetch ended, the room misses nothing, or fetching was switched off.
        Stopped = 2,
    };

    virtual ~MissingMessagesManagerCallback() = default;
    virtual void onFetchingMissingMessagesStatusChanged(const teliq::guid& conversationId, State state) = 0;
    virtual void onFetchedMissingActivities(const teliq::guid& conversationId,
        const std::vector<transport::AdapterMissingActivity>& activities, bool isSuccess)
        = 0;
    virtual void onScheduledFetchingMissingMessages(const teliq::guid& conversationId) = 0;
};

class IMissingMessagesManager : public IConversationServiceManager {
public:
    ~IMissingMessagesManager() override = default;
    // Schedules the room's missing ranges for the next timed fetch.
    virtual void getMissingActivities(const teliq::guid& conversationId) = 0;
    // Held weakly; a listener registered twice is told once.
    virtual void addListener(const std::shared_ptr<MissingMessagesManagerCallback>& listener) = 0;
    virtual void enable(bool on) = 0;
    virtual bool enable() const = 0;
};
