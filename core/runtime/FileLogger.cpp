#include "core/runtime/FileLogger.h"

#include "core/constants/SystemUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/TeliqAssert.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace teliq {

namespace {
const std::string kHeaderName = "current_log_header.txt";
const std::string kLastRun = "last_run_";
constexpr std::streamsize kHeaderBytes = 50003;

// Log files can hold private lines: they are created readable by the user
// alone, and an existing one is narrowed to that.
void makePrivateFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

void openPrivate(teliq::ofstream& stream, const std::string& path, std::ios_base::openmode mode)
{
    makePrivateFile(path);
    stream = teliq::ofstream(path, mode);
}

const std::string& headerFirstText()
{
    static const std::string text = "... Norvane Teliq session info header ...\n\n";
    return text;
}
} // namespace

FileLogger::FileLogger(const std::string& folder, uint64_t count, std::shared_ptr<IFileUtils> fileUtils,
    bool redirectStdStreams, bool rotatePrevious)
{
    if (!folder.empty()) {
        // A folder made here holds private lines: the user's alone.
        if (fileUtils->mkdir(folder))
            ::chmod(folder.c_str(), 0700);
        prefix_ = folder + fileUtils->dirSeparator();
    }
    sizeLimit_ = count * 500000;
    if (rotatePrevious)
        moveLastRunFiles(*fileUtils);
    if (redirectStdStreams)
        redirectStdOutErr(prefix_ + SystemUtils::teliqCoutLogName);
    openCurrentLog(rotatePrevious);
}

void FileLogger::moveLastRunFiles(const IFileUtils& files)
{
    files.remove(getLastRunCurrentLogPath(0));
    files.remove(getLastRunCurrentLogPath(1));
    files.rename(getPartFilePath(0), getLastRunCurrentLogPath(0));
    files.rename(getPartFilePath(1), getLastRunCurrentLogPath(1));
    files.remove(getLastRunHeaderFilePath());
    files.rename(getHeaderFilePath(), getLastRunHeaderFilePath());
    files.remove(prefix_ + SystemUtils::lastRunPrevTeliqLogName);
    files.rename(prefix_ + SystemUtils::prevTeliqLogName, prefix_ + SystemUtils::lastRunPrevTeliqLogName);
    files.remove(prefix_ + SystemUtils::lastRunTeliqCoutLogName);
    files.remove(prefix_ + SystemUtils::lastRunPrevTeliqCoutLogName);
    files.rename(prefix_ + SystemUtils::teliqCoutLogName, prefix_ + SystemUtils::lastRunTeliqCoutLogName);
    files.rename(prefix_ + SystemUtils::prevTeliqCoutLogName, prefix_ + SystemUtils::lastRunPrevTeliqCoutLogName);
}

void FileLogger::openCurrentLog(bool truncate)
{
    const auto path = getCurrentLogPath();
    openPrivate(stream_, path, truncate ? std::ios_base::trunc : std::ios_base::app);
    if (stream_.fail())
        std::cerr << "Failed to open log file at :" << path << std::endl;
}

std::string FileLogger::getCurrentLogPath() const
{
    return getPartFilePath(0);
}

std::string FileLogger::getPartFilePath(uint64_t n) const
{
    return prefix_ + SystemUtils::getPartFileName(n);
}

std::string FileLogger::getHeaderFilePath() const
{
    return prefix_ + kHeaderName;
}

std::string FileLogger::getLastRunHeaderFilePath() const
{
    return prefix_ + kLastRun + kHeaderName;
}

std::string FileLogger::getLastRunCurrentLogPath(uint64_t n) const
{
    return prefix_ + kLastRun + SystemUtils::getPartFileName(n);
}

void FileLogger::redirectStdOutErr(const std::string& path)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Appended to, so a run that keeps the previous files never writes over
    // the start of an earlier capture.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
            ::close(fd);
    }
    std::cout << "Start of cout/cerr log file for Norvane Teliq" << std::endl;
}

void FileLogger::logMessage(const std::string& line, const LogComponents&)
{
    const int64_t position = stream_.bytes_written();
    if (position > static_cast<int64_t>(sizeLimit_) - static_cast<int64_t>(line.size()))
        rotateCurrentLogs();
    stream_ << line << '\n';
    stream_.flush();
}

void FileLogger::rotateCurrentLogs()
{
    stream_.close();
    if (!headerExtracted_) {
        headerExtracted_ = true;
        extractHeader();
    }
    FileUtils files;
    if (files.exists(getPartFilePath(1)))
        files.remove(getPartFilePath(1));
    files.rename(getPartFilePath(0), getPartFilePath(1));
    openCurrentLog(true);
}

void FileLogger::extractHeader()
{
    teliq::ifstream current(getCurrentLogPath(), std::ios_base::binary);
    teliq::ofstream header;
    openPrivate(header, getHeaderFilePath(), std::ios_base::binary | std::ios_base::trunc);
    std::vector<char> bytes(static_cast<size_t>(kHeaderBytes));
    current.read(bytes.data(), kHeaderBytes);
    const auto got = current.gcount();
    header << headerFirstText();
    header.write(bytes.data(), got);
    current.close();
    header.close();
}

void CoutLogger::logMessage(const std::string& line, const LogComponents&)
{
    if (line.find(" Oxel:0 ") != std::string::npos)
        return;
    std::cout << line << '\n';
    std::cout.flush();
}

MediaLogger::MediaLogger(const std::string& folder, const std::string& name)
{
    FileUtils files;
    if (files.mkdir(folder))
        ::chmod(folder.c_str(), 0700);
    path_ = folder + files.dirSeparator() + name + ".log";
    openPrivate(stream_, path_, std::ios_base::trunc);
    if (stream_.fail()) {
        std::cerr << "Failed to open media log file at :" << path_ << std::endl;
        TELIQ_ASSERT(false);
        path_.clear();
    }
}

void MediaLogger::logMessage(const std::string& line, const LogComponents& components)
{
    if (components.file != "Oxel" && components.file != "ClientInfo")
        return;
    stream_ << line << '\n';
    stream_.flush();
}

} // namespace teliq
