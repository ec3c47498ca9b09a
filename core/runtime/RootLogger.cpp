#include "core/runtime/RootLogger.h"

#include "core/runtime/FileLogger.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ThreadPool.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <pthread.h>

namespace teliq {

namespace {
const std::string kEmpty;

std::string threadHandleText()
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", reinterpret_cast<void*>(pthread_self()));
    return buffer;
}
} // namespace

RootLogger::RootLogger()
    : levelTexts_{"Trace", "Detail", "Debug", "Info", "Warn", "Error", "Private", "Test"}
    , worker_(std::make_unique<ThreadPool>(RUNNING, false))
{
}

RootLogger* RootLogger::sharedInstance()
{
    // Never destroyed: lines may be logged from static destructors and other
    // threads until the process ends.
    static RootLogger* instance = new RootLogger();
    return instance;
}

const std::string& RootLogger::levelText(int32_t level) const
{
    if (level < 2 || level > 8)
        return kEmpty;
    return levelTexts_[static_cast<size_t>(level - 1)];
}

std::string RootLogger::baseName(const std::string& file)
{
    const auto pos = file.find_last_of("/\\");
    return pos == std::string::npos ? file : file.substr(pos + 1);
}

std::string RootLogger::formatLine(const std::string& time, const std::string& level, const std::string& file, int line,
    const std::string& function, const std::string& message)
{
    thread_local const std::string handle = threadHandleText();
    char number[16];
    auto [end, ec] = std::to_chars(number, number + sizeof(number), line);
    (void)ec;
    std::string text;
    text.reserve(time.size() + level.size() + handle.size() + file.size() + function.size() + message.size() + 32);
    text += time;
    text += " <";
    text += level;
    text += "> [";
    text += handle;
    text += "] ";
    text += file;
    text += ':';
    text.append(number, end);
    text += ' ';
    text += function;
    text += ':';
    text += message;
    return text;
}

void RootLogger::logMessage(
    const std::string& message, Level level, int line, const std::string& file, const std::string& function)
{
    if (level == Trace)
        return;
    if (level == Private && !canLogPii_.load(std::memory_order_relaxed))
        return;

    auto components = std::make_shared<LogComponents>();
    components->time = TimeUtils::fromUnixEpochToZulu(TimeUtils::getNowUTC());
    components->level = levelText(level);
    components->threadId = std::this_thread::get_id();
    components->file = baseName(file);
    components->function = function;
    components->message = message;
    components->line = line;
    std::string text = formatLine(components->time, components->level, components->file, line, function, message);

    worker_->create_task(
        [this, text = std::move(text), components = std::shared_ptr<const LogComponents>(std::move(components))] {
            for (const auto& sink : sinks_)
                sink->logMessage(text, *components);
        },
        NORMAL, GENERAL_TASK);
}

void RootLogger::configLogger(const std::string& folder, uint64_t count, bool redirectStdStreams, bool rotatePrevious)
{
    auto fileUtils = std::make_shared<FileUtils>();
    auto sink = std::make_shared<FileLogger>(folder, count, fileUtils, redirectStdStreams, rotatePrevious);
    registerLogger(sink);
    std::lock_guard<std::mutex> lock(folderMutex_);
    logFolder_ = folder;
}

void RootLogger::registerLogger(const std::shared_ptr<Logger>& sink)
{
    worker_->create_task(
        [this, sink] {
            if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
                sinks_.push_back(sink);
        },
        NORMAL, GENERAL_TASK);
}

void RootLogger::unregisterLogger(const std::shared_ptr<Logger>& sink)
{
    worker_->create_task(
        [this, sink] {
            auto it = std::find(sinks_.begin(), sinks_.end(), sink);
            if (it == sinks_.end()) {
                logMessage("Logger not found in unregisterLogger ", Error, 0, "RootLogger", "");
                return;
            }
            sinks_.erase(it);
        },
        NORMAL, GENERAL_TASK);
}

void RootLogger::prepareExit()
{
    logMessage("Exiting. Shutting down logger", Info, 0, "RootLogger", "");
    worker_->create_task(
        [this] {
            // Released outside the list, so a sink that logs while it closes finds a valid list.
            auto released = std::move(sinks_);
            sinks_.clear();
        },
        NORMAL, GENERAL_TASK);
}

void RootLogger::setCanLogPii(bool allowed)
{
    if (allowed) {
        logMessage("PRIVATE LOGGING ENABLED. This build may record private info in the log file", Debug, __LINE__,
            __FILE__, __func__);
    }
    canLogPii_.store(allowed);
}

std::string RootLogger::getLogFolder() const
{
    std::lock_guard<std::mutex> lock(folderMutex_);
    return logFolder_;
}

} // namespace teliq
