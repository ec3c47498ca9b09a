// Shared helpers of the runtime tests: a sink that records what the root
// logger delivers, temporary folders and bounded waits.
#pragma once

#include "core/runtime/RootLogger.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace teliq::test {

constexpr auto kWait = std::chrono::seconds(20);

class RecordingSink : public Logger {
public:
    void logMessage(const std::string& line, const LogComponents& components) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        components_.push_back(components);
        condition_.notify_all();
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    std::vector<LogComponents> components() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return components_;
    }

    // Lines that contain the text.
    std::vector<std::string> linesWith(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }

    // Waits (bounded) until some line contains the text.
    bool waitFor(const std::string& text) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, kWait, [&] {
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable condition_;
    std::vector<std::string> lines_;
    std::vector<LogComponents> components_;
};

// A sink registered with the root logger for the life of the fixture.
struct RegisteredSink {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    RegisteredSink() { RootLogger::sharedInstance()->registerLogger(sink); }
    ~RegisteredSink() { RootLogger::sharedInstance()->unregisterLogger(sink); }

    // Logs a marker and waits until it came through: everything queued before has been delivered.
    bool drain()
    {
        static int counter = 0;
        const std::string marker = "drain-marker-" + std::to_string(++counter);
        RootLogger::sharedInstance()->logMessage(marker, RootLogger::Test, 0, "test", "");
        return sink->waitFor(marker);
    }
};

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        auto base = std::filesystem::temp_directory_path() / "teliq-runtime-XXXXXX";
        std::string pattern = base.string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Waits (bounded) until the predicate holds.
inline bool waitUntil(const std::function<bool()>& predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A gate that holds a task until it is opened.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, kWait, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

} // namespace teliq::test
