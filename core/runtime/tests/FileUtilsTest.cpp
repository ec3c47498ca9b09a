#include "core/runtime/FileUtils.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using teliq::test::RegisteredSink;
using teliq::test::TempDir;

namespace {
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}
} // namespace

TEST(FileUtils, UniqueDownloadPathNeverNamesAnExistingFile)
{
    TempDir dir;
    const std::string folder = dir.path() + "/";
    FileUtils files;
    struct Case {
        std::vector<std::string> existing;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf", "report(1).pdf"}, "report.pdf", "report(2).pdf"},
        {{"x.tar.gz"}, "x.tar.gz", "x.tar(1).gz"},
        {{".profile"}, ".profile", ".profile(1)"},
        {{"notes"}, "notes", "notes(1)"},
        {{}, "a/b:c.txt", "a_b_c.txt"},
        {{}, "???", "___"},
        {{}, "\\*\"<>|.doc", "______.doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : c.existing)
            touch(folder + name);
        EXPECT_EQ(files.getUniqueDownloadPath(folder, c.name), folder + c.expected);
        for (const auto& name : c.existing)
            std::filesystem::remove(folder + name);
    }
}

TEST(FileUtils, UniqueDownloadPathWhenEveryNumberIsTaken)
{
    TempDir dir;
    const std::string folder = dir.path() + "/";
    touch(folder + "full.txt");
    for (int n = 1; n < 99; ++n)
        touch(folder + "full(" + std::to_string(n) + ").txt");
    FileUtils files;
    const auto path = files.getUniqueDownloadPath(folder, "full.txt");
    EXPECT_FALSE(files.exists(path));
    EXPECT_EQ(path.rfind(folder + "full(", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 5), ").txt");

    // Even a generator stuck on one taken value does not end on an existing file.
    const auto saved = teliq::gGenerateGuidFunc;
    teliq::gGenerateGuidFunc = [] { return teliq::guid("11111111-2222-3333-4444-555555555555"); };
    touch(folder + "full(11111111-2222-3333-4444-555555555555).txt");
    const auto second = files.getUniqueDownloadPath(folder, "full.txt");
    teliq::gGenerateGuidFunc = saved;
    EXPECT_FALSE(files.exists(second));
}

TEST(FileUtils, JoinEndsAtAFileName)
{
    FileUtils files;
    struct Case {
        std::vector<std::string> parts;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"a", "b"}, "a/b/"},
        {{"logs", "name.txt"}, "logs/name.txt"},
        {{"/home/u", "calls", "c_1.log"}, "/home/u/calls/c_1.log"},
        {{"dir/file.txt", "ignored"}, "dir/file.txt"},
        {{"v1.2", "x"}, "v1.2/x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files.join(c.parts), c.expected);
}

TEST(FileUtils, FolderAndFileOperations)
{
    RegisteredSink registered;
    TempDir dir;
    FileUtils files;
    const auto nested = dir / "one/two";
    EXPECT_TRUE(files.mkdir(nested));
    EXPECT_FALSE(files.mkdir(nested));
    EXPECT_TRUE(files.mkdirIfNotExists(nested));
    EXPECT_TRUE(files.dirExists(nested));
    touch(dir / "file.txt");
    EXPECT_TRUE(files.exists(dir / "file.txt"));
    EXPECT_FALSE(files.dirExists(dir / "file.txt"));
    EXPECT_FALSE(files.mkdirIfNotExists(dir / "file.txt"));
    EXPECT_EQ(files.getFileSize(dir / "file.txt"), 1u);
    EXPECT_EQ(files.getFileSize(dir / "missing"), static_cast<uint64_t>(-1));

    EXPECT_TRUE(files.rename(dir / "file.txt", dir / "moved.txt"));
    touch(dir / "other.txt");
    EXPECT_FALSE(files.rename(dir / "other.txt", dir / "moved.txt")); // never replaces
    EXPECT_FALSE(files.rename(dir / "absent", dir / "x"));
    EXPECT_FALSE(files.copyFile(dir / "other.txt", dir / "moved.txt"));
    EXPECT_TRUE(files.copyFile(dir / "other.txt", dir / "copy.txt"));

    auto names = files.getFiles(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"copy.txt", "moved.txt", "other.txt"}));
    files.deleteAllFiles(dir.path(), "copy.txt"); // a name equal to the ending stays
    EXPECT_TRUE(files.exists(dir / "copy.txt"));
    files.deleteAllFiles(dir.path(), "py.txt");
    EXPECT_FALSE(files.exists(dir / "copy.txt"));
    EXPECT_TRUE(files.exists(dir / "moved.txt"));

    EXPECT_TRUE(files.remove(dir / "one"));
    EXPECT_FALSE(files.exists(nested));
    EXPECT_FALSE(files.remove(dir / "absent"));
    EXPECT_FALSE(files.removeEmptyDir(dir.path()));

    ASSERT_TRUE(registered.drain());
    EXPECT_EQ(
        registered.sink->linesWith("Error trying to remove file with name  ... " + dir / "absent" + " with an error ")
            .size(),
        1u);
    EXPECT_EQ(
        registered.sink->linesWith("Error trying to rename " + dir / "absent" + " to " + dir / "x" + " with an error ")
            .size(),
        1u);
}

TEST(FileUtils, NamesAndFolders)
{
    FileUtils files;
    struct Case {
        std::string path;
        std::string name;
        std::string extension;
    };
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar.gz", ".gz"},
        {"name.", "name.", "."},
        {"photos.2019/scan", "scan", ".2019/scan"},
        {"C:\\dir\\file.doc", "file.doc", ".doc"},
        {"plain", "plain", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files.getFileName(c.path), c.name);
        EXPECT_EQ(files.getFileExtension(c.path), c.extension);
    }
    EXPECT_EQ(files.dirSeparator(), "/");

    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string savedText = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(files.getLogDirectory(), "/state/TeliqMacDesktop");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(files.getLogDirectory(), files.getHomeDirectory() + "/.local/state/TeliqMacDesktop");
    if (saved)
        setenv("XDG_STATE_HOME", savedText.c_str(), 1);
    EXPECT_TRUE(files.dirExists(files.getExecutableDirectory()));
}
