#include "core/eventchannel/HalcynReconnectTimerCalculator.h"

#include "core/runtime/TeliqAssert.h"

#include <algorithm>

namespace network {

HalcynReconnectTimerCalculator::HalcynReconnectTimerCalculator(int phase, std::vector<int> delays)
    : mPhase(phase)
    , mDelays(std::move(delays))
{
}

uint64_t HalcynReconnectTimerCalculator::getTimer()
{
    const int index = mDelays.empty() ? -1 : std::min<int>(mPhase, static_cast<int>(mDelays.size()) - 1);
    const uint64_t baseReconnectTimer = index < 0 || mDelays[index] < 0 ? 0 : static_cast<uint64_t>(mDelays[index]);
    TELIQ_ASSERT(baseReconnectTimer > 0);
    // A zero base would give the bounds 1 and 0: wait one second instead of none.
    if (baseReconnectTimer == 0)
        return 1000;
    const int32_t half = static_cast<int32_t>(baseReconnectTimer / 2);
    const int32_t jitter = teliq::rand(1, half < 1 ? 1 : half, true);
    const int64_t seconds = static_cast<int64_t>(baseReconnectTimer) + jitter;
    return static_cast<uint64_t>(seconds < 1 ? 1 : seconds) * 1000;
}

void HalcynReconnectTimerCalculator::reset()
{
    mPhase = 0;
}

void HalcynReconnectTimerCalculator::nextPhase()
{
    if (mPhase < static_cast<int>(mDelays.size()) - 1)
        ++mPhase;
}

bool HalcynReconnectTimerCalculator::goltryRefreshPhase()
{
    return mPhase > 3;
}

std::string HalcynReconnectTimerCalculator::toString()
{
    return "Phase: " + std::to_string(mPhase);
}

} // namespace network
