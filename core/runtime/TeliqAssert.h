// Assertion reporting and the random-number hook. A failed assertion is
// logged, reported to telemetry once per site and run, and the caller goes on.
#pragma once

#include "core/runtime/Handle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ICoreFramework;

// One assertion site; the message plays no part in its identity.
struct TeliqAssertHolder {
    std::string expression;
    int32_t line = 0;
    std::string file;
    std::string function;

    bool operator<(const TeliqAssertHolder& other) const;
};

class TeliqAssertHelper : public std::enable_shared_from_this<TeliqAssertHelper> {
public:
    static std::shared_ptr<TeliqAssertHelper> sharedInstance();

    // Called by the core framework during its start-up; until then failures are remembered, not sent.
    void initializeInstance(teliq::handle<ICoreFramework> core);

    void sendTelemetryRecord(const std::string& expression, const std::string& message, int32_t line,
        const std::string& file, const std::string& function);

    TeliqAssertHelper() = default;

private:
    teliq::handle<ICoreFramework> core_;
    bool initialized_ = false;
    std::set<TeliqAssertHolder> reported_;
    std::mutex mutex_;
};

// The default assertion hook.
void defaultTeliqAssert(const std::string& file, int32_t line, const std::string& function,
    const std::string& expression, const std::string& message);

namespace teliq {
// Every random draw of the core goes through teliq::overrideable::g_randFunc.
int32_t rand(int32_t minimum, int32_t maximum, bool randomSign);
// Uniform over [minimum, maximum]; with randomSign the result is negated with probability one half.
int32_t defaultRand(int32_t minimum, int32_t maximum, bool randomSign);

// Logs "Assertion failed: " with the expression (and the message when there is
// one) at Error, then calls the assertion hook.
void reportAssertion(const std::string& file, int32_t line, const std::string& function, const std::string& expression,
    const std::string& message);
} // namespace teliq

#define TELIQ_ASSERT(condition)                                                                                        \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::teliq::reportAssertion(__FILE__, __LINE__, __func__, #condition, std::string());                         \
    } while (0)

#define TELIQ_ASSERT_MSG(condition, message)                                                                           \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::teliq::reportAssertion(__FILE__, __LINE__, __func__, #condition, (message));                             \
    } while (0)
