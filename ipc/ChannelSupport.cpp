#include "ipc/Channel.h"

#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace ipc::detail {

void logChannelMessage(int level, const std::string& text, const char* function)
{
    teliq::RootLogger::sharedInstance()->logMessage(
        text, static_cast<teliq::RootLogger::Level>(level), __LINE__, "ipc/Channel.h", function);
}

void reportOpenFailure(const std::string& name, bool forRead)
{
    TELIQ_LOG(Error, "Failed to open IPC channel " + name + (forRead ? " for read." : " for write."));
    TELIQ_ASSERT(false);
}

std::string channelName(const std::string& base, const char* suffix)
{
    return base + suffix;
}

} // namespace ipc::detail
