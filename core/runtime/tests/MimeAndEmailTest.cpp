#include "core/runtime/EmailUtils.h"
#include "core/runtime/MimeUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MimeUtils, TypesByExtension)
{
    struct Case {
        const char* name;
        const char* type;
        bool image;
    } cases[] = {
        {"Photo.JPG", "image/jpeg", true},
        {"a.jpeg", "image/jpeg", true},
        {"x.png", "image/png", true},
        {"x.gif", "image/gif", true},
        {"x.ico", "image/x-icon", true},
        {"archive.tar", "application/x-tar", false},
        {"report.pdf", "application/pdf", false},
        {"x.tar.gz.zip", "application/x-zip-compressed", false},
        {"data.xyz", "text/plain", false},
        {"notes", "text/plain", false},
        {"/Users/x.y/file", "text/plain", false},
        {"logo.svg", "text/plain", false},
        {"picture.heic", "text/plain", false},
        {"", "text/plain", false},
        {"trailingdot.", "text/plain", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MimeUtils::getMimeType(c.name), c.type) << c.name;
        EXPECT_EQ(MimeUtils::isImage(c.name), c.image) << c.name;
        EXPECT_FALSE(MimeUtils::shouldOpen(c.name)) << c.name;
    }
}

TEST(EmailUtils, WholeAddressMustMatch)
{
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@ex.co", true},
        {"first.last+tag@example.com", true},
        {"user@[192.168.0.1]", true},
        {"\"quoted\"@example.com", true},
        {"\"quoted name\"@example.com", false},
        {"o'brien@sub.example.org", true},
        {"a@localhost", false},
        {"first..last@example.com", false},
        {".first@example.com", false},
        {"a@-example.com", false},
        {"a@example-.com", false},
        {"a@ex.co ", false},
        {" a@ex.co", false},
        {"mail a@ex.co please", false},
        {"", false},
        {"no-at-sign.example.com", false},
        {"j\xC3\xB6rg@example.com", false},
        {"a@ex\xC3\xA4mple.com", false},
        {"a@@ex.co", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(teliq::EmailUtils::isValid(c.address), c.valid) << c.address;
}

TEST(EmailUtils, ValidEmailsKeepsOrderAndDuplicates)
{
    const std::vector<std::string> in{"a@ex.co", "word", "b@ex.co", "a@ex.co", "bad@host"};
    EXPECT_EQ(teliq::EmailUtils::validEmails(in), (std::vector<std::string>{"a@ex.co", "b@ex.co", "a@ex.co"}));
    EXPECT_TRUE(teliq::EmailUtils::validEmails({}).empty());
}

TEST(EmailUtils, LongTextsDoNotExhaustTheEngine)
{
    // A long local part followed by a bad host must still give an answer.
    const std::string longLocal(20000, 'a');
    EXPECT_FALSE(teliq::EmailUtils::isValid(longLocal + "@"));
    EXPECT_TRUE(teliq::EmailUtils::isValid(longLocal + "@ex.co"));
}

} // namespace
