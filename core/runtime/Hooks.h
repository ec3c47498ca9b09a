// Process-wide replaceable hooks of the core and the clock defaults behind
// them. Each holder gets its default before main runs; tests may replace a
// holder while no core thread reads it. Callers always go through the hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IDBThreadPool;

namespace teliq {
class guid;
}

namespace TimeUtils {
// Wall clock in milliseconds since 1970-01-01T00:00:00Z.
long defaultGetNow();
// The monotonic clock, unchanged (nanosecond ticks).
std::chrono::steady_clock::time_point defaultGetSteadyClockNow();

namespace overrideable {
extern std::function<long()> g_getNowFunc;
extern std::function<std::chrono::steady_clock::time_point()> g_getSteadyClockNowFunc;
} // namespace overrideable
} // namespace TimeUtils

namespace teliq {
namespace overrideable {
// (minimum, maximum, randomSign) -> a draw; default teliq::defaultRand.
extern std::function<int32_t(int32_t, int32_t, bool)> g_randFunc;
// (file, line, function, expression, message); default defaultTeliqAssert.
extern std::function<void(const std::string&, int32_t, const std::string&, const std::string&, const std::string&)>
    g_teliqAssertFunc;
} // namespace overrideable

namespace task {
namespace overrideable {
// Starts a function object on the HTTP library's task scheduler; default teliq::task::defaultCreate.
extern std::function<void(const std::function<void()>&)> g_createTask;
} // namespace overrideable
} // namespace task

// New identifiers; default teliq::guid::defaultGenerateGuid.
extern std::function<guid()> gGenerateGuidFunc;
} // namespace teliq

namespace overrideable {
// The database layer's pool; default defaultThreadPoolBuilder.
extern std::function<std::unique_ptr<IDBThreadPool>()> gDBThreadPoolBuilder;
} // namespace overrideable
