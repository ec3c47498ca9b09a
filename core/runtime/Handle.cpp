#include "core/runtime/Handle.h"

#include "core/runtime/RootLogger.h"

namespace teliq::detail {

void logExpiredHandle(const std::string& name)
{
    auto* logger = RootLogger::sharedInstance();
    logger->logMessage(
        std::string("Assertion failed: ") + "locked", RootLogger::Error, __LINE__, __FILE__, "get_shared");
    logger->logMessage(
        "Failed to lock a weak pointer of type: " + name, RootLogger::Error, __LINE__, __FILE__, "get_shared");
}

} // namespace teliq::detail
