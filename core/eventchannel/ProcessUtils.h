// Starts the helper programs found in the main program's own folder and ends
// them again: destroying the launcher terminates and reaps every process it
// started, so no helper outlives it and none is left a zombie.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class ProcessUtils {
public:
    ProcessUtils() = default;
    ~ProcessUtils();

    ProcessUtils(const ProcessUtils&) = delete;
    ProcessUtils& operator=(const ProcessUtils&) = delete;

    // Starts teliq-mac-halcyn with "/ipcId", "/launchCount" (launches in this
    // process, from 1) and "/processId" (this process, so the helper can tell
    // when it is gone); "/caFile" as well when a CA file is trusted.
    bool launchHalcynProcess(const std::string& ipcId);
    // Starts the named program of the main program's folder with the
    // arguments; a process of that name started before is ended first.
    bool launchProcess(const std::vector<std::string>& arguments, const std::string& name);

    // The process started under the name, or -1.
    pid_t processId(const std::string& name) const;

    // The folder helper programs are looked up in: the running program's own.
    static std::string auxiliaryExecutablePath(const std::string& name);

private:
    static void terminateProcess(pid_t pid);

    mutable std::mutex mMutex;
    std::map<std::string, pid_t> mTasks;
};
