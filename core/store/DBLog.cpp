#include "core/store/DBLog_p.h"

#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"

namespace DatabaseWrapper::detail {

void log(int level, const std::string& text, int line, const char* file, const char* function)
{
    teliq::RootLogger::sharedInstance()->logMessage(
        text, static_cast<teliq::RootLogger::Level>(level), line, file, function);
}

int64_t nowUTC()
{
    return TimeUtils::overrideable::g_getNowFunc();
}

void assertFailed(
    const std::string& expression, const std::string& message, int line, const char* file, const char* function)
{
    std::string text = "Assertion failed: " + expression;
    if (!message.empty())
        text += " with message: " + message;
    log(Error, text, line, file, function);
    teliq::overrideable::g_teliqAssertFunc(file, line, function, expression, message);
}

} // namespace DatabaseWrapper::detail
