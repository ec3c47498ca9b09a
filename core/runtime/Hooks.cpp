#include "core/runtime/Hooks.h"

#include "core/runtime/DBThreadPool.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Task.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace TimeUtils {
long defaultGetNow()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<long>(micros / 1000);
}

std::chrono::steady_clock::time_point defaultGetSteadyClockNow()
{
    return std::chrono::steady_clock::now();
}

// The one reader of the wall-clock hook; an empty hook falls back to the default.
long getNowUTC()
{
    auto hook = overrideable::g_getNowFunc;
    return hook ? hook() : defaultGetNow();
}

namespace overrideable {
std::function<long()> g_getNowFunc = &TimeUtils::defaultGetNow;
std::function<std::chrono::steady_clock::time_point()> g_getSteadyClockNowFunc = &TimeUtils::defaultGetSteadyClockNow;
} // namespace overrideable
} // namespace TimeUtils

namespace teliq {
namespace overrideable {
std::function<int32_t(int32_t, int32_t, bool)> g_randFunc = &teliq::defaultRand;
std::function<void(const std::string&, int32_t, const std::string&, const std::string&, const std::string&)>
    g_teliqAssertFunc = &::defaultTeliqAssert;
} // namespace overrideable

namespace task::overrideable {
std::function<void(const std::function<void()>&)> g_createTask
    = [](const std::function<void()>& function) { teliq::task::defaultCreate(function); };
} // namespace task::overrideable

std::function<guid()> gGenerateGuidFunc = [] { return guid::defaultGenerateGuid(); };
} // namespace teliq

namespace overrideable {
std::function<std::unique_ptr<IDBThreadPool>()> gDBThreadPoolBuilder = [] { return defaultThreadPoolBuilder(); };
} // namespace overrideable
