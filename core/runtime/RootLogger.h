// The one process-wide logger. Callers format their line on their own thread
// and hand it to the logger's worker, which passes it to every registered
// sink; nobody waits for the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThreadPool;

namespace teliq {

// The parts of one log line, handed to each sink beside the finished text.
struct LogComponents {
    std::string time;
    std::string level;
    std::thread::id threadId;
    std::string file;
    std::string function;
    std::string message;
    int32_t line = 0;
};

// A sink of log lines. Only ever called on the logger's worker, one line at a
// time; the line carries no end-of-line character.
class Logger {
public:
    virtual void logMessage(const std::string& line, const LogComponents& components) = 0;
    virtual ~Logger() = default;
};

class RootLogger {
public:
    enum Level : int32_t {
        Trace = 1,
        Detail = 2,
        Debug = 3,
        Info = 4,
        Warn = 5,
        Error = 6,
        Private = 7,
        Test = 8,
    };

    // Created on first use and never destroyed.
    static RootLogger* sharedInstance();

    void logMessage(
        const std::string& message, Level level, int line, const std::string& file, const std::string& function);

    // Creates and registers the file sink in the folder; see FileLogger.
    void configLogger(const std::string& folder, uint64_t count, bool redirectStdStreams, bool rotatePrevious);

    void registerLogger(const std::shared_ptr<Logger>& sink);
    void unregisterLogger(const std::shared_ptr<Logger>& sink);

    // Writes the shut-down line and queues the release of every sink; does not wait.
    void prepareExit();

    void setCanLogPii(bool allowed);

    // The folder given to configLogger, empty before; other components place their logs below it.
    std::string getLogFolder() const;

    // The text of a level value; empty for values outside 2 to 8.
    const std::string& levelText(int32_t level) const;

    // The line as the logger writes it, for the given parts.
    static std::string formatLine(const std::string& time, const std::string& level, const std::string& file, int line,
        const std::string& function, const std::string& message);

    // The base name of a source path: what follows the last "/" or "\".
    static std::string baseName(const std::string& file);

private:
    RootLogger();

    std::vector<std::string> levelTexts_;
    std::vector<std::shared_ptr<Logger>> sinks_; // touched only on the worker
    mutable std::mutex folderMutex_;
    std::string logFolder_;
    std::unique_ptr<ThreadPool> worker_;
    std::atomic<bool> canLogPii_{false};
};

} // namespace teliq

// Logs from the calling site: TELIQ_LOG(Info, "text").
#define TELIQ_LOG(level, message)                                                                                      \
    ::teliq::RootLogger::sharedInstance()->logMessage(                                                                 \
        (message), ::teliq::RootLogger::level, __LINE__, __FILE__, __func__)
