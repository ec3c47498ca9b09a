// The recents list's runs of calls: by room, by missed or not, within a day.
#include "core/conversation/view/CallHistoryUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using CallHistoryUtils::RecordPtr;

RecordPtr call(const std::string& room, int64_t start, model::CallHistoryDisposition disposition = model::ANSWERED)
{
    return std::make_shared<model::CallHistoryRecord>(room, "session-" + std::to_string(start), 60, disposition,
        model::OUTGOING, 60, start, start + 60000, 2, "", "", "", "", "");
}

// Each group as its records' rooms and start times, e.g. "A@4 A@3".
std::vector<std::string> describe(const std::vector<CallHistoryUtils::RecordGroup>& groups)
{
    std::vector<std::string> result;
    for (const auto& group : groups) {
        std::string text;
        for (const auto& record : group)
            text += (text.empty() ? "" : " ") + record->conversationId + "@" + std::to_string(record->startTime);
        result.push_back(text);
    }
    return result;
}

TEST(CallHistoryUtilsTest, RunsBreakAtRoomsAndAtMissedCalls)
{
    using model::ANSWERED;
    using model::CANCELED;
    using model::DECLINED;
    using model::MISSED;
    const struct {
        const char* what;
        std::map<std::string, std::vector<RecordPtr>> days;
        std::vector<std::string> groups;
    } cases[] = {
        {"rooms A, A, B, A", {{"d1", {call("A", 4), call("A", 3), call("B", 2), call("A", 1)}}},
            {"A@4 A@3", "B@2", "A@1"}},
        {"answered, missed, missed, answered",
            {{"d1", {call("A", 4, ANSWERED), call("A", 3, MISSED), call("A", 2, MISSED), call("A", 1, ANSWERED)}}},
            {"A@4", "A@3 A@2", "A@1"}},
        {"missed then declined", {{"d1", {call("A", 2, MISSED), call("A", 1, DECLINED)}}}, {"A@2", "A@1"}},
        {"cancelled then answered", {{"d1", {call("A", 2, CANCELED), call("A", 1, ANSWERED)}}}, {"A@2 A@1"}},
        {"a day's records in any order", {{"d1", {call("A", 1), call("B", 3), call("A", 2)}}}, {"B@3", "A@2 A@1"}},
        {"calls without a room run together", {{"d1", {call("", 3), call("", 2), call("A", 1)}}}, {"@3 @2", "A@1"}},
        {"no run across midnight, groups newest first whatever the keys",
            {{"a-later", {call("A", 100), call("A", 90)}}, {"b-earlier", {call("A", 80)}}}, {"A@100 A@90", "A@80"}},
        {"an empty day gives nothing", {{"d0", {}}, {"d1", {call("A", 1)}}}, {"A@1"}},
        {"only empty days", {{"d0", {}}}, {}},
        {"null records are skipped", {{"d1", {nullptr, call("A", 2), nullptr}}}, {"A@2"}},
        {"no days", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(CallHistoryUtils::groupRecordsByConsecutiveCallsFromUserOnDay(c.days)), c.groups) << c.what;
}

TEST(CallHistoryUtilsTest, GroupsShareTheRecordsTheyWereGiven)
{
    const auto record = call("A", 5);
    const auto groups = CallHistoryUtils::groupRecordsByConsecutiveCallsFromUserOnDay({{"d", {record}}});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0][0], record);
}

} // namespace
