// Reconnection delays of the event channel: phases of growing base delays,
// each randomised by up to half its base either way, so that clients that
// lost the service together do not come back together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace network {

class HalcynReconnectTimerCalculator {
public:
    HalcynReconnectTimerCalculator(int phase, std::vector<int> delays);
    virtual ~HalcynReconnectTimerCalculator() = default;

    // The next delay in milliseconds.
    virtual uint64_t getTimer();
    virtual void reset();
    virtual void nextPhase();
    // From phase 4 on the device is registered again before connecting.
    virtual bool goltryRefreshPhase();
    virtual std::string toString();

    int phase() const { return mPhase; }

private:
    int mPhase;
    std::vector<int> mDelays;
};

} // namespace network
