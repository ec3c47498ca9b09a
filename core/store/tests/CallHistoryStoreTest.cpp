// Call history on a real keyed database file: replacement by session,
// newest-first loads with and without a limit, and the empty table.
#include "EntityTestSupport.h"

#include "core/model/CallHistoryRecord.h"

using namespace entitytest;

namespace {
using Records = std::vector<std::shared_ptr<model::CallHistoryRecord>>;

std::shared_ptr<model::CallHistoryRecord> call(const std::string& session, int64_t start,
    model::CallHistoryDisposition disposition = model::ANSWERED,
    model::CallHistoryDirection direction = model::OUTGOING, const std::string& name = "Ann")
{
    return std::make_shared<model::CallHistoryRecord>("room-" + session, session, 61000, disposition, direction, 59000,
        start, start + 61000, 3, "other-" + session, name, "secondary", "sip:ann@example.test", "owner-1");
}

Records load(EntitySession& session, uint64_t limit)
{
    auto promise = std::make_shared<std::promise<Records>>();
    auto future = promise->get_future();
    session.store->getCallHistoryRecordsAsync(
        limit, [promise](const Records& records) { promise->set_value(records); });
    return waitFor(future);
}

std::vector<std::string> sessions(const Records& records)
{
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(record->sessionId);
    return result;
}
} // namespace

TEST(CallHistoryStore, LoadsNewestFirstUpToTheLimit)
{
    EntitySession session;
    session.store->storeCallHistoryRecordAsync({call("s1", 1000), call("s2", 3000), call("s3", 2000)});

    struct Case {
        uint64_t limit;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{{2, {"s2", "s3"}}, {0, {"s2", "s3", "s1"}}, {10, {"s2", "s3", "s1"}}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(sessions(load(session, c.limit)), c.expected);
    }
}

TEST(CallHistoryStore, ASessionStoredAgainReplacesItsRowAndReadsBackWhatWasStored)
{
    EntitySession session;
    session.store->storeCallHistoryRecordAsync({call("s1", 1000, model::MISSED, model::INCOMING, "Old name")});
    session.store->storeCallHistoryRecordAsync({call("s1", 5000, model::DECLINED, model::INCOMING, "New name")});

    auto raw = session.raw();
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM CallHistory WHERE SESSION_ID = 's1'"), "1");
    const auto records = load(session, 0);
    ASSERT_EQ(records.size(), 1u);
    const auto& r = *records[0];
    EXPECT_EQ(r.conversationId, "room-s1");
    EXPECT_EQ(r.duration, 61000);
    EXPECT_EQ(r.disposition, model::DECLINED);
    EXPECT_EQ(r.direction, model::INCOMING);
    EXPECT_EQ(r.joinedDuration, 59000);
    EXPECT_EQ(r.startTime, 5000);
    EXPECT_EQ(r.endTime, 66000);
    EXPECT_EQ(r.participantCount, 3);
    EXPECT_EQ(r.otherId, "other-s1");
    EXPECT_EQ(r.otherPrimaryDisplayString, "New name");
    EXPECT_EQ(r.otherSecondaryDisplayString, "secondary");
    EXPECT_EQ(r.otherCallbackAddress, "sip:ann@example.test");
    EXPECT_EQ(r.otherOwnerId, "owner-1");
}

TEST(CallHistoryStore, AnEmptyTableStillCallsBackAndAnEmptyBatchQueuesNothing)
{
    EntitySession session;
    const auto before = session.store->getPerformanceCounters().tasksCreated.load();
    session.store->storeCallHistoryRecordAsync({});
    EXPECT_EQ(session.store->getPerformanceCounters().tasksCreated.load(), before);
    EXPECT_TRUE(load(session, 0).empty());
    EXPECT_TRUE(load(session, 5).empty());
}
