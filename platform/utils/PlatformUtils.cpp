#include "platform/utils/PlatformUtils.h"

#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd entry { };
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return found->pw_dir;
    return {};
}

// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: "$HOME/..." or an absolute
// path, in double quotes. Empty when absent, malformed or set to the home
// folder itself (the folder is then disabled).
std::string userDirsDownload(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = (configHome && configHome[0] == '/') ? std::string(configHome) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    std::string value;
    while (std::getline(file, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 17, "XDG_DOWNLOAD_DIR=") != 0)
            continue;
        std::string raw = line.substr(start + 17);
        if (raw.size() < 2 || raw.front() != '"')
            continue;
        const auto end = raw.rfind('"');
        if (end == 0)
            continue;
        raw = raw.substr(1, end - 1);
        std::string unescaped;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            unescaped += raw[i];
        }
        value = unescaped;
    }
    std::string path;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        path = home + value.substr(5);
    else if (!value.empty() && value.front() == '/')
        path = value;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string bareHome = home;
    while (bareHome.size() > 1 && bareHome.back() == '/')
        bareHome.pop_back();
    return path == bareHome ? std::string() : path;
}

std::string fileUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

} // namespace

std::string PlatformUtils::getDownloadDir()
{
    const std::string home = homeFolder();
    if (home.empty()) {
        TELIQ_LOG(Error, "No home folder: there is no download folder");
        return {};
    }
    std::string folder = userDirsDownload(home);
    if (folder.empty()) {
        folder = home;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        folder += (folder == "/" ? "Downloads" : "/Downloads");
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        TELIQ_LOG(Warn, "Unable to create the download folder, errno " + std::to_string(errno));
    return folder + "/";
}

bool PlatformUtils::isOpenableType(const std::string& path)
{
    return MimeUtils::shouldOpen(path);
}

bool PlatformUtils::isExecutableKind(const std::string& path)
{
    static const char* const kinds[] = {"desktop", "sh", "bash", "zsh", "csh", "ksh", "fish", "py", "pl", "rb", "run",
        "bin", "appimage", "jar", "exe", "com", "bat", "cmd", "command", "flatpakref", "snap", "deb", "rpm"};
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* kind : kinds)
        if (extension == kind)
            return true;
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool PlatformUtils::browseToFile(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    if (isOpenableType(absolute) && !isExecutableKind(absolute))
        return spawn({"xdg-open", absolute});
    if (showInFileManager(absolute))
        return true;
    const std::string folder = std::filesystem::path(absolute).parent_path().string();
    return spawn({"xdg-open", folder.empty() ? std::string("/") : folder});
}

bool PlatformUtils::showInFileManager(const std::string& path)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string uri = fileUri(path);
    int rc = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    if (rc >= 0)
        rc = sd_bus_message_append(call, "ass", 1, uri.c_str(), "");
    // A file manager that does not answer soon is taken as absent.
    if (rc >= 0)
        rc = sd_bus_call(bus, call, 3 * 1000 * 1000, &error, &reply);
    if (rc < 0)
        TELIQ_LOG(Debug, std::string("The file manager did not show the file: ") + (error.name ? error.name : ""));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return rc >= 0;
}

bool PlatformUtils::spawn(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        TELIQ_LOG(Error, "Unable to start " + argv[0] + ": " + std::strerror(rc));
        return false;
    }
    // Reaped when it ends, so that no zombie is left.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}
