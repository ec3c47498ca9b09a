#include "core/constants/MimeTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(MimeTypes, TableShape)
{
    const auto& table = MimeUtils::FILE_EXTENSION_TO_MIME;
    EXPECT_EQ(table.size(), 559u);
    EXPECT_EQ(table.begin()->first, ".323");
    EXPECT_EQ(table.begin()->second, "text/h323");

    std::set<std::string> types;
    std::set<std::string> images;
    for (const auto& [extension, type] : table) {
        types.insert(type);
        if (type.rfind("image", 0) == 0)
            images.insert(extension);
        ASSERT_GE(extension.size(), 2u) << extension;
        EXPECT_EQ(extension[0], '.') << extension;
        EXPECT_EQ(extension.find_first_of("./\\", 1), std::string::npos) << extension;
        for (char c : extension)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << extension;
    }
    EXPECT_EQ(types.size(), 273u);
    const std::set<std::string> expectedImages
        = {".art", ".bmp", ".cmx", ".cod", ".dib", ".gif", ".ico", ".ief", ".jfif", ".jpe", ".jpeg", ".jpg", ".mac",
            ".pbm", ".pct", ".pgm", ".pic", ".pict", ".png", ".pnm", ".pnt", ".pntg", ".pnz", ".ppm", ".qti", ".qtif",
            ".ras", ".rf", ".rgb", ".tif", ".tiff", ".wbmp", ".wdp", ".xbm", ".xpm", ".xwd"};
    EXPECT_EQ(images, expectedImages);
}

TEST(MimeTypes, Rows)
{
    struct Case {
        const char* extension;
        const char* type; // nullptr: no row
    } cases[] = {
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".pdf", "application/pdf"},
        {".txt", "text/plain"},
        {".html", "text/html"},
        {".json", "application/json"},
        {".tar", "application/x-tar"},
        {".gz", "application/x-gzip"},
        {".zip", "application/x-zip-compressed"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".mov", "video/quicktime"},
        {".exe", "application/octet-stream"},
        {".config", "application/xml"},
        {".vcproj", "Application/xml"},
        {".psc1", "application/PowerShell"},
        {".xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
        // Written with capitals, held lowered.
        {".aac", "audio/aac"},
        {".wlmp", "application/wlmoviemaker"},
        {".dtsconfig", "text/xml"},
        {".searchconnector-ms", "application/windows-search-connector+xml"},
        {".ssisdeploymentmanifest", "text/xml"},
        {".xoml", "text/plain"},
        {".AAC", nullptr},
        {".svg", nullptr},
        {".webp", nullptr},
        {".heic", nullptr},
    };
    for (const auto& c : cases) {
        const auto it = MimeUtils::FILE_EXTENSION_TO_MIME.find(c.extension);
        if (c.type) {
            ASSERT_NE(it, MimeUtils::FILE_EXTENSION_TO_MIME.end()) << c.extension;
            EXPECT_EQ(it->second, c.type) << c.extension;
        } else {
            EXPECT_EQ(it, MimeUtils::FILE_EXTENSION_TO_MIME.end()) << c.extension;
        }
    }
}

TEST(MimeTypes, OtherLists)
{
    EXPECT_EQ(MimeUtils::DEFAULT_MIME_TYPE, "text/plain");
    EXPECT_TRUE(MimeUtils::launchFileTypes.empty());
    const auto& blocked = MimeUtils::invalidFileTypes;
    ASSERT_EQ(blocked.size(), 49u);
    EXPECT_EQ(blocked.front(), ".exe");
    EXPECT_EQ(blocked[25], ".ps2.xml");
    EXPECT_EQ(blocked.back(), ".sys");
    EXPECT_EQ(std::set<std::string>(blocked.begin(), blocked.end()).size(), blocked.size());
}

} // namespace
