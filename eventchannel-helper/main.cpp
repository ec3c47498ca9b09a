// teliq-mac-halcyn: the event-channel helper. Started by the main program with
// "/ipcId", "/launchCount" and "/processId" (and "/caFile" in tests); holds the
// websocket to the event service and talks to the main program over the two
// shared-memory channels named by "/ipcId". Writes only to its log folder.
#include "core/constants/SystemUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "eventchannel-helper/HalcynApplication.h"
#include "ipc/HalcynIpc.h"

#include <memory>
#include <string>

namespace {
const std::string kVersion = "1.0.0.1";
constexpr int kMinimumArguments = 3;

uint64_t numberOf(const std::string& text)
{
    unsigned long long value = 0;
    StringUtils::toUnsignedLongLong(text, value);
    return value;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc - 1 < kMinimumArguments)
        return -1;
    SystemUtils::CommandLineParser parser;
    parser.parse(argc, argv);
    const std::string logFolder = FileUtils().getLogDirectory() + "/" + "halcyn";
    const uint64_t launchCount = numberOf(parser.getValue(SystemUtils::launchCountArgumentName));
    auto* logger = teliq::RootLogger::sharedInstance();
    logger->configLogger(logFolder, 100, false, launchCount == 0);
    TELIQ_LOG(Info, " ****** Teliq native halcyn process has started, version: " + kVersion + " ******");
    const uint64_t processId = numberOf(parser.getValue(SystemUtils::processIdArgumentName));
    TELIQ_LOG(Info, "Process ID: " + std::to_string(processId));

    auto application = std::make_shared<HalcynApplication>(
        parser.getValue(SystemUtils::ipcIdArgumentName), processId, parser.getValue(halcynipc::caFileArgumentName));
    application->initialize();
    TELIQ_LOG(Info, "Entering runloop.");
    application->waitForExit();
    TELIQ_LOG(Info, "Run loop has finished for Halcyn application.");
    application->terminate();
    TELIQ_LOG(Info, "Application has terminated.");
    TELIQ_LOG(Info, "Shutting down logger.");
    logger->prepareExit();
    // The application, its websocket and its executor end with the process:
    // releasing them would wait for a closing handshake or a running command.
    static auto* const keptUntilExit = new std::shared_ptr<HalcynApplication>();
    *keptUntilExit = std::move(application);
    return 0;
}
