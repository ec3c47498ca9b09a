// The composer's checks before a file is staged: the 2 GB limit on real
// (sparse) files, folders, and images by name alone.
#include "core/conversation/view/ContentUploadUtils.h"

#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// A sparse file of that many bytes: no disk blocks behind it.
bool makeFileOfSize(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized;
}

TEST(ContentUploadUtilsTest, TheLimitIsTwoGigabytesInclusive)
{
    teliq::test::TempDir dir;
    const struct {
        const char* name;
        off_t size;
        bool tooLarge;
    } cases[] = {
        {"empty.bin", 0, false},
        {"under.bin", 2147483647, false},
        {"limit.bin", 2147483648, false},
        {"over.bin", 2147483649, true},
        {"far-over.bin", 5368709120, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(makeFileOfSize(dir / c.name, c.size)) << c.name;
        EXPECT_EQ(ContentUploadUtils::isFileTooLarge(dir / c.name), c.tooLarge) << c.name;
    }
    // What cannot be read cannot be sent.
    EXPECT_TRUE(ContentUploadUtils::isFileTooLarge(dir / "missing.bin"));
}

TEST(ContentUploadUtilsTest, OnlyAnExistingFolderIsADirectory)
{
    teliq::test::TempDir dir;
    ASSERT_TRUE(makeFileOfSize(dir / "file.txt", 3));
    EXPECT_TRUE(ContentUploadUtils::isDirectory(dir.path()));
    EXPECT_FALSE(ContentUploadUtils::isDirectory(dir / "file.txt"));
    EXPECT_FALSE(ContentUploadUtils::isDirectory(dir / "missing"));
    EXPECT_FALSE(ContentUploadUtils::isFileTooLarge(dir / "file.txt"));
}

TEST(ContentUploadUtilsTest, AnImageIsKnownByItsNameAlone)
{
    const struct {
        const char* path;
        bool image;
    } cases[] = {
        {"/nowhere/photo.png", true},
        {"/nowhere/PHOTO.JPG", true},
        {"holiday.gif", true},
        {"notes.txt", false},
        {"report.pdf", false},
        {"no-extension", false},
        {"archive.png.zip", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentUploadUtils::isImage(c.path), c.image) << c.path;
}

} // namespace
