#include "core/runtime/TimeUtils.h"
#include "core/runtime/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(TimeUtils, FormatsZuluText)
{
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1500000000123, "2017-07-14T02:40:00.123Z"},
        {1488346215042, "2017-03-01T05:30:15.042Z"},
        {1488346215007, "2017-03-01T05:30:15.007Z"},
        {1488346215089, "2017-03-01T05:30:15.089Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        // Before 1970 the fraction still counts forward from the second.
        {-1, "1969-12-31T23:59:59.999Z"},
        {-1500, "1969-12-31T23:59:58.500Z"},
        {-1000, "1969-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeUtils::fromUnixEpochToZulu(c.ms), c.text) << c.ms;
}

TEST(TimeUtils, ParsesIsoText)
{
    struct Case {
        const char* text;
        long ms;
    } cases[] = {
        {"2017-07-14T02:40:00.123Z", 1500000000123},
        {"2017-07-14T02:40:00Z", 1500000000000},
        {"2017-07-14T04:40:00.123+02:00", 1500000000123},
        {"2017-07-13T21:10:00.123-05:30", 1500000000123},
        {"2017-07-14T02:40:00+00:00", 1500000000000},
        {"2017-07-14T02:40:00.5Z", 1500000000005},
        {"2017-07-14T02:40:00.123456Z", 1500000000123},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2016-02-29T00:00:00Z", 1456704000000},
        {"2000-02-29T00:00:00Z", 951782400000},
        {"1969-12-31T23:59:59.999Z", -1},
        // Letters in the clock fields read as 0; separators are not checked.
        {"2017-07-14Txx:40:00Z", 1499992800000},
        {"2017/07/14T02-40-00Z", 1500000000000},
        // Unreadable texts.
        {"2017-07-14T02:40:00.123", -1},
        {"2017-07-14 02:40:00Z", -1},
        {"2017-02-29T00:00:00Z", -1},
        {"1900-02-29T00:00:00Z", -1},
        {"2017-13-01T00:00:00Z", -1},
        {"2017-00-01T00:00:00Z", -1},
        {"2017-07-00T00:00:00Z", -1},
        {"2017-04-31T00:00:00Z", -1},
        {"2017-07-14T02:40Z", -1},
        {"", -1},
        {"T", -1},
        {"yesterday", -1},
        {"2017-07-1T402:40:00.000Z", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeUtils::toUnixEpoch(c.text), c.ms) << c.text;
}

TEST(TimeUtils, TextRoundTrips)
{
    const int64_t samples[] = {0, 1, 999, 1000, 86399999, 951782400000, 1500000000123, 4102444800000, 253402300799999};
    for (int64_t t : samples)
        EXPECT_EQ(TimeUtils::toUnixEpoch(TimeUtils::fromUnixEpochToZulu(t)), t) << t;
    for (int64_t t = 0; t < 253402300799999; t += 7919LL * 86400000 + 12345)
        ASSERT_EQ(TimeUtils::toUnixEpoch(TimeUtils::fromUnixEpochToZulu(t)), t) << t;
}

std::vector<unsigned char> bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(Base64, EncodesWithCjose)
{
    EXPECT_EQ(base64Encode(std::string("abc")), "YWJj");
    EXPECT_EQ(base64Encode(std::string("ab")), "YWI=");
    EXPECT_EQ(base64Encode(bytes("a")), "YQ==");
    EXPECT_EQ(base64Encode(std::vector<unsigned char>{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(base64URLEncode({0xFB, 0xFF}), "-_8");
    const unsigned char raw[] = {'a', 'b', 'c'};
    EXPECT_EQ(base64Encode(raw, 3), "YWJj");
    EXPECT_EQ(base64Encode(raw, 0), "");
    EXPECT_EQ(base64Encode(raw, -1), "");
    EXPECT_EQ(base64Encode(std::string()), "");
    EXPECT_EQ(base64Encode(std::vector<unsigned char>{}), "");
    EXPECT_EQ(base64URLEncode({}), "");
}

TEST(Base64, DecodesPaddedAndUnpaddedText)
{
    struct Case {
        const char* text;
        std::vector<unsigned char> result;
    } cases[] = {
        {"YWJj", bytes("abc")},
        {"YWI=", bytes("ab")},
        {"YWI", bytes("ab")},
        {"YQ", bytes("a")},
        {"+/8=", {0xFB, 0xFF}},
        {"", {}},
        {"YW I=", {}},
        {"-_8", {}},
        {"YW\nI=", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.result) << c.text;

    std::vector<unsigned char> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<unsigned char>(i));
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

} // namespace
