// Shared helpers of the IPC tests: unique channel names that are removed from
// the system even when a test fails, and child processes of the test program.
#pragma once

#include "core/runtime/tests/TestSupport.h"
#include "ipc/Identifier.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace teliq::test {

// The three system objects of one channel.
inline std::vector<std::string> channelObjectPaths(const std::string& name)
{
    return {"/dev/shm/" + name + "_shm", "/dev/shm/sem." + name + "_evt_avl", "/dev/shm/sem." + name + "_evt_fld"};
}

inline void unlinkChannel(const std::string& name)
{
    shm_unlink(("/" + name + "_shm").c_str());
    sem_unlink(("/" + name + "_evt_avl").c_str());
    sem_unlink(("/" + name + "_evt_fld").c_str());
}

// A fresh channel name for one test; its objects are unlinked at the end.
class ChannelName {
public:
    explicit ChannelName(const std::string& prefix = "tst")
        : mName(prefix + "_" + ipc::identifier::generate())
    {
    }
    ~ChannelName() { unlinkChannel(mName); }
    const std::string& str() const { return mName; }
    operator const std::string&() const { return mName; }

private:
    std::string mName;
};

inline std::optional<mode_t> fileMode(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

// This test program run again with one test and extra environment.
class ChildProcess {
public:
    ChildProcess(const std::string& test, const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        for (const auto& [key, value] : env)
            environment.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=" + test;
        char* argv[] = {self.data(), filter.data(), nullptr};
        if (posix_spawn(&mPid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            mPid = -1;
    }
    ~ChildProcess()
    {
        if (mPid > 0 && !mReaped) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    pid_t pid() const { return mPid; }

    // The exit status once the child ended (bounded wait), or nullopt.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        if (mPid <= 0)
            return std::nullopt;
        const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, mPid, 0));
        if (descriptor >= 0) {
            pollfd entry{descriptor, POLLIN, 0};
            poll(&entry, 1, static_cast<int>(timeout.count()));
            close(descriptor);
        }
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) != mPid)
            return std::nullopt;
        mReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t mPid = -1;
    bool mReaped = false;
};

inline std::string envText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace teliq::test
