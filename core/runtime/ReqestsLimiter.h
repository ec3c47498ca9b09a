// Keeps a service from asking the server for the same object again and
// again: per id at most one request in flight, and a new one only when more
// than 30 seconds have passed since the previous one was allowed.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace Utils {

class ReqestsLimiter {
public:
    struct PendingStruct {
        bool pending = false;
        // When the last request for this id was allowed; 0 for never.
        int64_t lastRequestTime = 0;
    };

    // True when the caller may send its request now; the id is then pending.
    bool testIfRequestAllowed(const teliq::guid& id);
    // The id's request finished; the 30-second window still counts from when it was allowed.
    void releasePendingState(const teliq::guid& id);

private:
    std::map<teliq::guid, PendingStruct> mPendingRequests;
    std::mutex mMutex;
};

} // namespace Utils
