#include "core/network/HttpRequestManager.h"

#include <gtest/gtest.h>

using network::getBaseAndPathFromUrl;
using network::redactUrl;

TEST(HttpUrlHelpersTest, BaseAndPath)
{
    struct Case {
        const char* url;
        const char* base;
        const char* path;
    } cases[] = {
        {"https://h.example:8443/a/b?c=1", "https://h.example:8443/", "a/b?c=1"},
        {"https://h.example", "https://h.example/", ""},
        {"https://h.example/", "https://h.example/", ""},
        {"https://h.example:0/x", "https://h.example/", "x"},
        {"https://u:p@h.example/x?y", "https://h.example/", "x?y"},
        {"not a url", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto [base, path] = getBaseAndPathFromUrl(c.url);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(path, c.path);
    }
}

TEST(HttpUrlHelpersTest, LoggedAddressesLoseCredentials)
{
    EXPECT_EQ(redactUrl("https://u:p@127.0.0.2:9/f/a.bin?sig=secret&x=1"), "https://127.0.0.2:9/f/a.bin?...");
    EXPECT_EQ(redactUrl("https://127.0.0.2/f/a.bin"), "https://127.0.0.2/f/a.bin");
}
