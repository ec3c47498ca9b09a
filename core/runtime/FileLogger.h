// Sinks of the root logger: the rotating log file, the console and the
// per-call media log. All run only on the logger's worker, so none locks.
#pragma once

#include "core/runtime/FileStreams.h"
#include "core/runtime/RootLogger.h"

#include <cstdint>
#include <memory>
#include <string>

class IFileUtils;

namespace teliq {

// Writes this run's log into part 0 and, when it would pass the size limit,
// moves part 0 to part 1 and starts part 0 afresh; the first rotation keeps
// the run's first bytes in the header file.
class FileLogger : public Logger {
public:
    FileLogger(const std::string& folder, uint64_t count, std::shared_ptr<IFileUtils> fileUtils,
        bool redirectStdStreams, bool rotatePrevious);

    void logMessage(const std::string& line, const LogComponents& components) override;

    std::string getCurrentLogPath() const;
    std::string getPartFilePath(uint64_t n) const;
    std::string getHeaderFilePath() const;
    std::string getLastRunHeaderFilePath() const;
    std::string getLastRunCurrentLogPath(uint64_t n) const;

    void redirectStdOutErr(const std::string& path);
    void rotateCurrentLogs();
    void extractHeader();

private:
    void moveLastRunFiles(const IFileUtils& fileUtils);
    void openCurrentLog(bool truncate);

    teliq::ofstream stream_;
    bool headerExtracted_ = false;
    std::string prefix_;
    uint64_t sizeLimit_ = 0;
};

// Writes every line to standard output, except the media engine's own trace lines.
class CoutLogger : public Logger {
public:
    void logMessage(const std::string& line, const LogComponents& components) override;
};

// One media connection's log: only the media engine's and call-identifier lines.
class MediaLogger : public Logger {
public:
    MediaLogger(const std::string& folder, const std::string& name);

    void logMessage(const std::string& line, const LogComponents& components) override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    teliq::ofstream stream_;
};

} // namespace teliq
