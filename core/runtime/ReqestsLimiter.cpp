#include "core/runtime/ReqestsLimiter.h"

#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace Utils {

namespace {
constexpr int64_t kWindowMs = 30000;
}

bool ReqestsLimiter::testIfRequestAllowed(const teliq::guid& id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto& entry = mPendingRequests[id];
    const int64_t elapsed = int64_t(TimeUtils::getNowUTC()) - entry.lastRequestTime;
    if (entry.pending) {
        TELIQ_LOG(
            Debug, "Ignoring request for an ID " + id.toTeliqString() + " as the request hasn't been processed yet");
        return false;
    }
    if (elapsed > kWindowMs) {
        entry.pending = true;
        entry.lastRequestTime = TimeUtils::getNowUTC();
        return true;
    }
    TELIQ_LOG(Debug,
        "Ignoring request for an ID " + id.toTeliqString() + " as the same ID was requested less than 30 secs ago.");
    return false;
}

void ReqestsLimiter::releasePendingState(const teliq::guid& id)
{
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mPendingRequests.find(id);
        known = it != mPendingRequests.end();
        if (known)
            it->second.pending = false;
    }
    // Reported outside the lock: the assertion hook calls out to telemetry.
    if (!known)
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "it != mPendingRequests.end()", std::string());
}

} // namespace Utils
