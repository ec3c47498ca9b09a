#include "core/framework/ZipUtils.h"

#include "core/runtime/RootLogger.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ZipUtils {

std::string zipProgram = "/usr/bin/zip";

namespace {

// A zip of the whole log folder takes seconds; a program that hangs must not
// hold the HTTP task that waits for it for ever.
constexpr int kZipTimeoutMs = 120000;

// Waits for the child with a deadline; kills it when the deadline passes.
bool waitForExit(pid_t pid, int& status)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, kZipTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) {
            TELIQ_LOG(Error, "The zip program did not end in time and is stopped.");
            ::kill(pid, SIGKILL);
        }
    }
    pid_t ended;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended == pid;
}

} // namespace

bool zip(const std::string& folder, const std::string& archive)
{
    const auto slash = folder.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name.empty())
        return false;

    // No shell: the paths are handed to the program as they are. The folder
    // is named relative to its parent, so the archive holds it by its name.
    std::vector<std::string> args = {zipProgram, "-r", "-q", archive, "--", name};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, parent.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, zipProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        TELIQ_LOG(Error, "The zip program could not be started, error " + std::to_string(spawned));
        return false;
    }
    int status = 0;
    if (!waitForExit(pid, status)) {
        TELIQ_LOG(Error, "The zip program could not be waited for.");
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace ZipUtils
