#include "core/eventchannel/ProcessUtils.h"

#include "core/constants/SystemUtils.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RootLogger.h"
#include "ipc/HalcynIpc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::string kHalcynProgram = "teliq-mac-halcyn";
// How long a helper has to end after SIGTERM before it is killed.
constexpr int kTerminateGraceMs = 1000;

std::atomic<uint64_t> gHalcynLaunchCount{0};

bool waitForExit(pid_t pid, int timeoutMs)
{
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        pollfd entry{descriptor, POLLIN, 0};
        poll(&entry, 1, timeoutMs);
        close(descriptor);
    }
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

ProcessUtils::~ProcessUtils()
{
    std::map<std::string, pid_t> tasks;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        tasks.swap(mTasks);
    }
    if (tasks.empty())
        return;
    TELIQ_LOG(Info, "Cleaning up existing processes.");
    for (const auto& [name, pid] : tasks)
        terminateProcess(pid);
}

void ProcessUtils::terminateProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (waitForExit(pid, kTerminateGraceMs))
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ProcessUtils::auxiliaryExecutablePath(const std::string& name)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const auto path = self.parent_path() / name;
    if (access(path.c_str(), X_OK) != 0)
        return {};
    return path.string();
}

bool ProcessUtils::launchHalcynProcess(const std::string& ipcId)
{
    const uint64_t launchCount = ++gHalcynLaunchCount;
    std::vector<std::string> arguments = {SystemUtils::ipcIdArgumentName + "=" + ipcId,
        SystemUtils::launchCountArgumentName + "=" + std::to_string(launchCount),
        SystemUtils::processIdArgumentName + "=" + std::to_string(getpid())};
    const std::string caFile = network::trustedCaFile();
    if (!caFile.empty())
        arguments.push_back(halcynipc::caFileArgumentName + "=" + caFile);
    return launchProcess(arguments, kHalcynProgram);
}

bool ProcessUtils::launchProcess(const std::vector<std::string>& arguments, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mMutex);
    TELIQ_LOG(Info, "About to launch process " + name);
    if (auto found = mTasks.find(name); found != mTasks.end()) {
        TELIQ_LOG(Info, " This process was already started, about to kill and relauch  process " + name);
        terminateProcess(found->second);
        mTasks.erase(found);
    }
    const std::string path = auxiliaryExecutablePath(name);
    if (path.empty()) {
        TELIQ_LOG(Error, "Path to exe is empty for : " + name);
        return false;
    }
    std::vector<std::string> argumentTexts{path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The helper reads nothing and writes only its own log; it stays in this
    // program's process group, so a signal to the group reaches it too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    TELIQ_LOG(Info, " ProcessUtils ******* starting task " + path);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        TELIQ_LOG(Error, "Unable to start " + path + ": errno = " + std::to_string(result));
        return false;
    }
    mTasks[name] = pid;
    return true;
}

pid_t ProcessUtils::processId(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mTasks.find(name);
    return found == mTasks.end() ? -1 : found->second;
}
