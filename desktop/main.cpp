// Entry point of the Norvane Teliq desktop client.
#include "core/constants/SystemUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RootLogger.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>

namespace {
// Told when the logger lets go of its sinks at exit, which happens after the
// shut-down line reached the log file.
class ExitLatch : public teliq::Logger {
public:
    explicit ExitLatch(std::promise<void> released)
        : released_(std::move(released))
    {
    }
    ~ExitLatch() override { released_.set_value(); }
    void logMessage(const std::string&, const teliq::LogComponents&) override { }

private:
    std::promise<void> released_;
};
} // namespace

int main()
{
    // configLogger creates the folder, for the user alone, when it is missing.
    const auto folder = FileUtils().getLogDirectory();

    auto* logger = teliq::RootLogger::sharedInstance();
    // Standard output and error go to the capture file unless a test harness runs us.
    const bool redirect = std::getenv("XCInjectBundleInto") == nullptr;
    // Said before the streams move to the capture file, so whoever started
    // us from a terminal knows where to look.
    std::cerr << "Norvane Teliq: log in " << folder << "/" << SystemUtils::getTeliqLogName();
    if (redirect)
        std::cerr << ", standard output and error in " << folder << "/" << SystemUtils::teliqCoutLogName;
    std::cerr << std::endl;
    logger->configLogger(folder, 100, redirect, true);
    TELIQ_LOG(Info, "Norvane Teliq started, logging to " + folder);

    std::promise<void> released;
    auto done = released.get_future();
    logger->registerLogger(std::make_shared<ExitLatch>(std::move(released)));
    logger->prepareExit();
    // Bounded: a stuck disk must not keep the process from ending.
    done.wait_for(std::chrono::seconds(5));
    return 0;
}
