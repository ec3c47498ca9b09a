#include "core/runtime/TeliqAssert.h"

#include "core/constants/AssertTelemetryRecord.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <fstream>
#include <random>
#include <tuple>
#include <vector>

bool TeliqAssertHolder::operator<(const TeliqAssertHolder& other) const
{
    return std::tie(expression, line, file, function)
        < std::tie(other.expression, other.line, other.file, other.function);
}

std::shared_ptr<TeliqAssertHelper> TeliqAssertHelper::sharedInstance()
{
    static std::shared_ptr<TeliqAssertHelper> instance = std::make_shared<TeliqAssertHelper>();
    return instance;
}

void TeliqAssertHelper::initializeInstance(teliq::handle<ICoreFramework> core)
{
    std::lock_guard<std::mutex> lock(mutex_);
    core_ = std::move(core);
    initialized_ = true;
}

void TeliqAssertHelper::sendTelemetryRecord(const std::string& expression, const std::string& message, int32_t line,
    const std::string& file, const std::string& function)
{
    bool isNew = false;
    bool initialized = false;
    teliq::handle<ICoreFramework> core;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isNew = reported_.insert(TeliqAssertHolder{expression, line, file, function}).second;
        initialized = initialized_;
        core = core_;
    }
    if (!initialized || !isNew)
        return;
    if (static_cast<std::weak_ptr<ICoreFramework>>(core).expired())
        return;

    const std::string codeId = file + ":" + function + ":" + std::to_string(line);
    try {
        auto telemetry = core.get_shared()->getTelemetryService().get_shared();
        auto node = telemetry->createEmptyNode();
        node->attachString(AssertTelemetryRecord::expression, expression);
        if (!message.empty())
            node->attachString(AssertTelemetryRecord::message, message);
        node->attachString(AssertTelemetryRecord::codeId, codeId);
        telemetry->sendEvent(
            node, AssertTelemetryRecord::eventType, model::TelemetryMetricCategory(0), false, true, true, false);
    } catch (const teliq::expired_reference_exception& error) {
        TELIQ_LOG(Error,
            std::string("Caught a expired_reference_exception while attempting to send telemetry: ") + error.what());
    }
}

void defaultTeliqAssert(const std::string& file, int32_t line, const std::string& function,
    const std::string& expression, const std::string& message)
{
    TeliqAssertHelper::sharedInstance()->sendTelemetryRecord(expression, message, line, file, function);
}

namespace teliq {

namespace {
struct Generator {
    std::mt19937 engine;
    std::mutex mutex;
};

std::shared_ptr<Generator> makeGenerator()
{
    auto generator = std::make_shared<Generator>();
    std::vector<uint32_t> words(624);
    std::ifstream device("/dev/urandom", std::ios::binary);
    if (device && device.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 4))) {
        std::seed_seq seed(words.begin(), words.end());
        generator->engine.seed(seed);
    } else {
        generator->engine.seed(static_cast<uint32_t>(TimeUtils::getNowUTC()));
    }
    return generator;
}
} // namespace

int32_t rand(int32_t minimum, int32_t maximum, bool randomSign)
{
    return overrideable::g_randFunc(minimum, maximum, randomSign);
}

int32_t defaultRand(int32_t minimum, int32_t maximum, bool randomSign)
{
    static const std::shared_ptr<Generator> generator = makeGenerator();
    if (minimum == maximum)
        return minimum;
    int32_t value;
    {
        std::lock_guard<std::mutex> lock(generator->mutex);
        value = std::uniform_int_distribution<int32_t>(minimum, maximum)(generator->engine);
    }
    if (randomSign)
        return overrideable::g_randFunc(1, 2, false) == 1 ? value : -value;
    return value;
}

void reportAssertion(const std::string& file, int32_t line, const std::string& function, const std::string& expression,
    const std::string& message)
{
    std::string text = "Assertion failed: " + expression;
    if (!message.empty())
        text += " with message: " + message;
    RootLogger::sharedInstance()->logMessage(text, RootLogger::Error, line, file, function);
    overrideable::g_teliqAssertFunc(file, line, function, expression, message);
}

} // namespace teliq
