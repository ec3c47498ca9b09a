#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/Guid.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/tests/TestSupport.h"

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

TEST(JsonExtract, Guids)
{
    const auto json = object(R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","bad":"not-a-guid","n":7})");
    teliq::guid id;
    EXPECT_TRUE(X::extract(json, "id", id));
    EXPECT_EQ(id, std::string("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    EXPECT_TRUE(X::extract(json, "bad", id));
    EXPECT_TRUE(id.isNull());
    id = teliq::guid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_FALSE(X::extract(json, "n", id));
    EXPECT_FALSE(X::extract(json, "missing", id));
    EXPECT_FALSE(id.isNull());
}

TEST(JsonExtract, ObjectTypes)
{
    teliq::test::RegisteredSink log;
    struct Case {
        const char* json;
        transport::ObjectType type;
        const char* logged; // nullptr: no line
    } cases[] = {
        {R"({"objectType":"conversation"})", transport::CONVERSATION, nullptr},
        {R"({"objectType":"activity"})", transport::ACTIVITY, nullptr},
        {R"({"objectType":"person"})", transport::PERSON, nullptr},
        {R"({"objectType":"content"})", transport::CONTENT, nullptr},
        {R"({"objectType":"comment"})", transport::COMMENT, nullptr},
        {R"({"objectType":"vantorSessionSummary"})", transport::VANTOR_SESSION_SUMMARY, nullptr},
        {R"({"objectType":"team"})", transport::TEAM, nullptr},
        {R"({"objectType":"imageURI"})", transport::IMAGE_URI, nullptr},
        {R"({"objectType":"event"})", transport::EVENT, nullptr},
        {R"({"objectType":"teamRoomStatus"})", transport::TEAM_ROOM_STATUS, nullptr},
        {R"({"objectType":"Team"})", transport::NONE, "Unrecognised objectType in activity.object:Team"},
        {R"({"objectType":5})", transport::NONE, "Unrecognised objectType in activity.object:"},
        {R"({"other":1})", transport::NONE, "Unrecognised objectType in activity.object:"},
    };
    for (const auto& c : cases) {
        transport::ObjectType type = transport::EVENT;
        EXPECT_EQ(X::extract(object(c.json), type), c.type != transport::NONE) << c.json;
        EXPECT_EQ(type, c.type) << c.json;
    }
    ASSERT_TRUE(log.drain());
    const auto lines = log.sink->linesWith("Unrecognised objectType");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("<Debug>"), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), ":Team");
    EXPECT_EQ(lines[1].back(), ':');
}

TEST(JsonUtils, MakeJson)
{
    using JsonUtils::make_json;
    const teliq::guid id("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

    EXPECT_EQ(make_json(std::make_pair("a", std::string("x"))).serialize(), R"({"a":"x"})");
    EXPECT_EQ(make_json(std::make_pair("n", "1"), std::make_pair("n", "2")).serialize(), R"({"n":"1"})");
    EXPECT_EQ(make_json(std::make_pair("b", true), std::make_pair("a", "t")).serialize(), R"({"a":"t","b":true})");
    EXPECT_EQ(make_json(std::make_pair("id", id)).serialize(), R"({"id":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"})");
    EXPECT_EQ(
        make_json(std::make_pair(std::string("k"), 5ul), std::make_pair("big", 18446744073709551615ul)).serialize(),
        R"({"big":18446744073709551615,"k":5})");

    const auto inner = make_json(std::make_pair("x", 1ul));
    const auto nested = make_json(std::make_pair("inner", inner), std::make_pair("list", web::json::value::array()));
    EXPECT_EQ(nested.serialize(), R"({"inner":{"x":1},"list":[]})");
    EXPECT_TRUE(nested.at("inner").at("x").as_number().is_int64());

    EXPECT_EQ(JsonUtils::make_json_value("a\"b").serialize(), R"("a\"b")");
}

} // namespace
