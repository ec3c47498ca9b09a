// The download folder from HOME and user-dirs.dirs, and opening or showing
// a file through a stub xdg-open first on PATH that records its argument
// vector into a named pipe.
#include "platform/utils/PlatformUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "teliq-platform-XXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Sets or unsets an environment variable for the test's life.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value)
        : mName(name)
    {
        if (const char* old = std::getenv(name))
            mOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (mOld)
            setenv(mName.c_str(), mOld->c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::optional<std::string> mOld;
};

void write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string passwdHome()
{
    struct passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// A stub xdg-open whose every run writes its arguments, one per line, and
// a line "." into a named pipe that the test reads with a deadline.
class StubOpener {
public:
    StubOpener()
        : mPath("PATH", mDir.path() + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""))
        , mBus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=") + mDir.path() + "/no-bus")
    {
        std::filesystem::create_directories(mDir.path() + "/bin");
        mFifo = mDir.path() + "/calls";
        EXPECT_EQ(mkfifo(mFifo.c_str(), 0600), 0);
        const std::string script = mDir.path() + "/bin/xdg-open";
        write(script,
            "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf '.\\n'; } > '" + mFifo + "'\n");
        chmod(script.c_str(), 0700);
        // Held open for writing too, so the pipe never reads as ended between runs.
        mFd = ::open(mFifo.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(mFd, 0);
    }
    ~StubOpener()
    {
        if (mFd >= 0)
            ::close(mFd);
    }

    // The arguments of the next run, or nullopt after 30 s.
    std::optional<std::vector<std::string>> next()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (true) {
            auto line = mBuffer.find(".\n");
            if (line != std::string::npos) {
                std::vector<std::string> args;
                std::string block = mBuffer.substr(0, line);
                mBuffer.erase(0, line + 2);
                size_t start = 0;
                while (start < block.size()) {
                    const auto end = block.find('\n', start);
                    args.push_back(block.substr(start, end - start));
                    start = end + 1;
                }
                return args;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd{mFd, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(mFd, chunk, sizeof chunk);
            if (n > 0)
                mBuffer.append(chunk, static_cast<size_t>(n));
        }
    }

    const std::string& dir() const { return mDir.path(); }

private:
    TempDir mDir;
    EnvVar mPath;
    EnvVar mBus;
    std::string mFifo;
    int mFd = -1;
    std::string mBuffer;
};

// Every type counts as one to open, so the open road can be seen.
class OpeningPlatform : public PlatformUtils {
protected:
    bool isOpenableType(const std::string&) override { return true; }
};

} // namespace

TEST(PlatformUtils, DownloadFolderFromUserDirsOrHome)
{
    struct Case {
        const char* name;
        std::optional<std::string> userDirs;
        std::string expected; // relative to HOME
    };
    const std::vector<Case> cases = {
        {"no user-dirs.dirs", std::nullopt, "/Downloads/"},
        {"home-relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "/Fetched/"},
        {"escaped and commented", "# XDG_DOWNLOAD_DIR=\"$HOME/no\"\n  XDG_DOWNLOAD_DIR=\"$HOME/My\\ Files/\"\n",
            "/My Files/"},
        {"disabled (the home folder)", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/Downloads/"},
        {"relative path ignored", "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", "/Downloads/"},
        {"unquoted ignored", "XDG_DOWNLOAD_DIR=$HOME/x\n", "/Downloads/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        EnvVar h("HOME", home.path());
        EnvVar config("XDG_CONFIG_HOME", std::nullopt);
        if (c.userDirs)
            write(home.path() + "/.config/user-dirs.dirs", *c.userDirs);
        const std::string folder = PlatformUtils().getDownloadDir();
        EXPECT_EQ(folder, home.path() + c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }

    // An absolute folder, read from XDG_CONFIG_HOME.
    TempDir home;
    TempDir config;
    EnvVar h("HOME", home.path());
    EnvVar c("XDG_CONFIG_HOME", config.path());
    write(config.path() + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + home.path() + "/abs\"\n");
    EXPECT_EQ(PlatformUtils().getDownloadDir(), home.path() + "/abs/");
}

TEST(PlatformUtils, WithoutHomeTheAccountsHomeFolderIsUsed)
{
    const std::string home = passwdHome();
    if (home.empty() || home == "/")
        GTEST_SKIP() << "the account has no home folder";
    // A folder of this test's own below the account's home, removed after.
    TempDir config;
    const std::string name = "teliq-platform-test-" + std::to_string(getpid());
    write(config.path() + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/" + name + "\"\n");
    EnvVar h("HOME", std::nullopt);
    EnvVar c("XDG_CONFIG_HOME", config.path());
    const std::string folder = PlatformUtils().getDownloadDir();
    std::error_code ec;
    std::filesystem::remove(home + "/" + name, ec);
    EXPECT_EQ(folder, home + "/" + name + "/");
}

TEST(PlatformUtils, FilesAreOpenedOrShownWithAnArgumentVectorNeverAShell)
{
    StubOpener stub;
    TempDir files;
    const std::string tricky = files.path() + "/it's $(touch pwned); `id` & x.pdf";
    write(tricky, "x");
    const std::string script = files.path() + "/run.sh";
    write(script, "x");
    const std::string launcher = files.path() + "/app.desktop";
    write(launcher, "x");
    const std::string image = files.path() + "/tool.AppImage";
    write(image, "x");
    const std::string executable = files.path() + "/plain";
    write(executable, "x");
    chmod(executable.c_str(), 0700);
    struct Case {
        const char* name;
        bool openable;
        std::string path;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The file manager is unreachable, so a file is shown by opening its folder.
        {"type not opened", false, tricky, {files.path()}},
        {"opened", true, tricky, {tricky}},
        {"script", true, script, {files.path()}},
        {"launcher", true, launcher, {files.path()}},
        {"AppImage", true, image, {files.path()}},
        {"executable bit", true, executable, {files.path()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlatformUtils> platform
            = c.openable ? std::make_unique<OpeningPlatform>() : std::make_unique<PlatformUtils>();
        EXPECT_TRUE(platform->browseToFile(c.path));
        const auto args = stub.next();
        ASSERT_TRUE(args);
        EXPECT_EQ(*args, c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(PlatformUtils, AMissingProgramIsReportedAsNotStarted)
{
    TempDir empty;
    EnvVar path("PATH", empty.path());
    EXPECT_FALSE(PlatformUtils::spawn({"xdg-open", "/tmp"}));
    EXPECT_FALSE(PlatformUtils::spawn({}));
    EXPECT_FALSE(PlatformUtils().browseToFile(""));
}
