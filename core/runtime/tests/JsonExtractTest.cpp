#include "core/runtime/AdapterExtractUtilities.h"

#include <gtest/gtest.h>

// After gtest: cpprest defines a macro U that gtest's templates use as a name.
#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace X = AdapterExtractUtilities;

web::json::value object(const char* text)
{
    return web::json::value::parse(std::string(text));
}

TEST(JsonExtract, NumbersAreStoredOnlyWhenTheyFit)
{
    struct Case {
        const char* member; // JSON text of member "v"
        bool intOk;
        bool longOk;
        bool ulongOk;
        bool uintOk;
    } cases[] = {
        {"5", true, true, true, true},
        {"0", true, true, true, true},
        {"-1", true, true, false, false},
        {"2147483647", true, true, true, true},
        {"2147483648", false, true, true, true},
        {"-2147483649", false, true, false, false},
        {"4294967296", false, true, true, false},
        {"4294967301", false, true, true, false},
        {"9223372036854775807", false, true, true, false},
        {"9223372036854775808", false, false, true, false},
        {"18446744073709551615", false, false, true, false},
        {"1.5", false, false, false, false},
        {"5.0", false, false, false, false},
        {"1e2", false, false, false, false},
        {"\"5\"", false, false, false, false},
        {"null", false, false, false, false},
        {"true", false, false, false, false},
        {"[5]", false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto json = object((std::string("{\"v\":") + c.member + "}").c_str());
        const auto number = json.at("v");
        int i = 77;
        long l = 77;
        long long ll = 77;
        unsigned long ul = 77;
        unsigned long long ull = 77;
        unsigned int ui = 77;
        EXPECT_EQ(X::extract<int>(json, "v", i), c.intOk) << c.member;
        EXPECT_EQ(X::extract<long>(json, "v", l), c.longOk) << c.member;
        EXPECT_EQ(X::extract<long long>(json, "v", ll), c.longOk) << c.member;
        EXPECT_EQ(X::extract<unsigned long>(json, "v", ul), c.ulongOk) << c.member;
        EXPECT_EQ(X::extract<unsigned long long>(json, "v", ull), c.ulongOk) << c.member;
        EXPECT_EQ(X::extract(json, "v", ui), c.uintOk) << c.member;
        if (c.intOk)
            EXPECT_EQ(i, number.as_number().to_int64());
        else
            EXPECT_EQ(i, 77);
        if (c.longOk)
            EXPECT_EQ(l, number.as_number().to_int64());
        else
            EXPECT_EQ(l, 77);
        EXPECT_EQ(ll, l);
        if (c.ulongOk)
            EXPECT_EQ(ul, number.as_number().to_uint64());
        else
            EXPECT_EQ(ul, 77u);
        EXPECT_EQ(ull, ul);
        if (c.uintOk)
            EXPECT_EQ(ui, number.as_number().to_uint64());
        else
            EXPECT_EQ(ui, 77u);
    }
}

TEST(JsonExtract, MissingMembersAndNonObjects)
{
    const web::json::value values[] = {
        object("{\"other\":1}"),
        object("[1,2]"),
        web::json::value::string("v"),
        web::json::value::null(),
        web::json::value::number(5),
    };
    for (const auto& json : values) {
        int i = 77;
        std::string s = "keep";
        std::vector<std::string> list{"keep"};
        long t = 77;
        unsigned int ui = 77;
        EXPECT_FALSE(X::extract<int>(json, "v", i));
        EXPECT_FALSE(X::extract(json, "v", ui));
        EXPECT_FALSE(X::extract(json, "v", s));
        EXPECT_FALSE(X::extract(json, "v", list));
        EXPECT_FALSE(X::extractTime(json, "v", t));
        X::extractJson(json, "v", s);
        EXPECT_EQ(i, 77);
        EXPECT_EQ(ui, 77u);
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(list, std::vector<std::string>{"keep"});
        EXPECT_EQ(t, 77);
    }
}

TEST(JsonExtract, TextsAndLists)
{
    const auto json = object(R"({"s":"text","n":5,"a":["a",1,"b",null],"one":"a","o":{"x":[1,"y"]},"z":null})");
    std::string s;
    EXPECT_TRUE(X::extract(json, "s", s));
    EXPECT_EQ(s, "text");
    EXPECT_FALSE(X::extract(json, "n", s));
    EXPECT_FALSE(X::extract(json, "z", s));
    EXPECT_EQ(s, "text");

    std::vector<std::string> list{"old"};
    EXPECT_TRUE(X::extract(json, "a", list));
    EXPECT_EQ(list, (std::vector<std::string>{"old", "a", "b"}));
    EXPECT_FALSE(X::extract(json, "one", list));
    EXPECT_EQ(list.size(), 3u);

    std::string raw;
    X::extractJson(json, "o", raw);
    EXPECT_EQ(raw, R"({"x":[1,"y"]})");
    X::extractJson(json, "s", raw);
    EXPECT_EQ(raw, "\"text\"");
    X::extractJson(json, "z", raw);
    EXPECT_EQ(raw, "\"text\"");
}

TEST(JsonExtract, Times)
{
    struct Case {
        const char* member;
        bool ok;
        long out; // 77: untouched
    } cases[] = {
        {"1500000000123", true, 1500000000123},
        {"0", true, 0},
        {"\"2017-07-14T02:40:00.123Z\"", true, 1500000000123},
        {"\"2017-07-14T04:40:00.123+02:00\"", true, 1500000000123},
        {"\"yesterday\"", false, -1},
        {"-5", false, 77},
        {"1.5", false, 77},
        {"true", false, 77},
        {"null", false, 77},
        {"{}", false, 77},
        {"18446744073709551615", false, 77},
    };
    for (const auto& c : cases) {
        const auto json = object((std::string("{\"t\":") + c.member + "}").c_str());
        long out = 77;
        EXPECT_EQ(X::extractTime(json, "t", out), c.ok) << c.member;
        EXPECT_EQ(out, c.out) << c.member;
    }
}

} // namespace
