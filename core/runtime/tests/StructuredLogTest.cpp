#include "core/runtime/StructuredLog.h"

#include <gtest/gtest.h>

#include <climits>

using namespace StructuredLog;

TEST(StructuredLog, ValuesRenderCompactly)
{
    const teliq::guid id("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    struct Case {
        std::shared_ptr<Value> value;
        int kind;
        std::string text;
    };
    const Case cases[] = {
        {std::make_shared<Integral>(INT_MIN), 0, "-2147483648"},
        {std::make_shared<String>("say \"hi\" \\ there\n"), 1, "\"say \\\"hi\\\" \\ there\n\""},
        {std::make_shared<Boolean>(true), 2, "true"},
        {std::make_shared<Boolean>(false), 2, "false"},
        {std::make_shared<Guid>(id), 4, "\"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9\""},
        {std::make_shared<SizeT>(18446744073709551615ull), 5, "18446744073709551615"},
        {std::make_shared<TimeT>(-5), 6, "-5"},
        {std::make_shared<Object>(), 7, "{}"},
        {createArray(), 8, "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->toString(), c.text);
        EXPECT_EQ(c.value->kind(), c.kind);
    }
    EXPECT_EQ(KeyValue("t", 1500000000123L).value->kind(), 6);
    EXPECT_EQ(KeyValue("t", 1500000000123L).toString(), "\"t\":1500000000123");
    EXPECT_EQ(KeyValue("k\"ey", "v").toString(), "\"k\\\"ey\":\"v\"");
}

TEST(StructuredLog, EntriesKeepInsertionOrder)
{
    const teliq::guid room("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    LogEntry entry("Adding messages to conversation",
        {KeyValue("conversationId", room), KeyValue("numberOfMessages", std::make_shared<SizeT>(3))});
    EXPECT_EQ(entry.toString(),
        "{\"id\":\"Adding messages to conversation\",\"conversationId\":\"0a1b2c3d-4e5f-6071-"
        "8293-a4b5c6d7e8f9\",\"numberOfMessages\":3}");
    EXPECT_EQ(LogEntry("empty", {}).toString(), "{\"id\":\"empty\"}");

    auto list = createArray({std::make_shared<Integral>(1), std::make_shared<String>("two")});
    auto nested = std::make_shared<Object>();
    auto same = nested->add(KeyValue("flag", true))->add({KeyValue("b", 2), KeyValue("a", 1), KeyValue("b", 3)});
    EXPECT_EQ(same, nested);
    EXPECT_EQ(list->add(nested), list);
    entry.root()->add({KeyValue("list", list), KeyValue("none", createArray())});
    EXPECT_EQ(entry.toString().substr(entry.toString().find("\"list\"")),
        "\"list\":[1,\"two\",{\"flag\":true,\"b\":2,\"a\":1,\"b\":3}],\"none\":[]}");
}
