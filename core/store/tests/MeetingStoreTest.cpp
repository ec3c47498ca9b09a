// Meetings and invitees on a real keyed database file: the seven-day window,
// replacement, removal, invitee mapping and the answer when nothing is found.
#include "EntityTestSupport.h"

#include "core/model/Meeting.h"
#include "core/model/Note.h"

using namespace entitytest;

namespace {
constexpr int64_t kNow = 1800000000000;
constexpr int64_t kWeek = 604800000;
const std::string kM1 = "aaaa0001-0000-4000-8000-000000000001";
const std::string kM2 = "aaaa0002-0000-4000-8000-000000000002";
const std::string kAnn = "b2b2b2b2-0000-4000-8000-000000000002";
const std::string kBob = "c3c3c3c3-0000-4000-8000-000000000003";

struct FixedClock {
    FixedClock()
    {
        TimeUtils::overrideable::g_getNowFunc = [] { return static_cast<long>(kNow); };
    }
    ~FixedClock() { TimeUtils::overrideable::g_getNowFunc = TimeUtils::defaultGetNow; }
};

std::shared_ptr<model::Meeting> meeting(const std::string& id, int64_t start, const std::string& subject = "Planning",
    model::CalendarReminderSupportType reminder = model::REMINDER_CLIENT)
{
    auto m = std::make_shared<model::Meeting>(teliq::guid(id), "series-1", start, 3600000, true, reminder,
        teliq::guid(kAnn), "kms://meeting", "sip:call@example.test", teliq::guid(kBob), "mavrel-uri", "mavrel-url",
        "space-uri", "space-url", "space-meet-url", subject, "Notes", "Room 4");
    m->isDecrypted = true;
    return m;
}

std::shared_ptr<model::CalendarParticipant> invitee(const std::string& id, int32_t response, const std::string& type)
{
    return std::make_shared<model::CalendarParticipant>(
        std::make_shared<model::Contact>(teliq::guid(id)), response, type);
}

using Meetings = std::vector<std::shared_ptr<model::Meeting>>;

Meetings load(EntitySession& session)
{
    auto promise = std::make_shared<std::promise<Meetings>>();
    auto future = promise->get_future();
    session.store->getMeetingListAsync([promise](const Meetings& meetings) { promise->set_value(meetings); });
    return waitFor(future);
}
} // namespace

TEST(MeetingStore, OnlyMeetingsOfTheLastSevenDaysLoadAndEmptyLoadsStillAnswer)
{
    FixedClock clock;
    EntitySession session;
    EXPECT_TRUE(load(session).empty()); // nothing stored: the callback still runs

    session.store->storeMeetingListAsync({meeting(kM1, kNow - kWeek), meeting(kM2, kNow - kWeek - 1)});
    EXPECT_TRUE(load(session).empty()); // one on the cut-off, one before it

    session.store->storeMeetingListAsync({meeting(kM1, kNow - kWeek + 1, "First")});
    session.store->storeMeetingListAsync({meeting(kM1, kNow + 5, "Second", model::REMINDER_SERVICE)});
    const auto meetings = load(session);
    ASSERT_EQ(meetings.size(), 1u);
    const auto& m = *meetings[0];
    EXPECT_EQ(m.meetingId, teliq::guid(kM1));
    EXPECT_EQ(m.seriesId, "series-1");
    EXPECT_EQ(m.startTime, kNow + 5);
    EXPECT_EQ(m.duration, 3600000);
    EXPECT_TRUE(m.recurring);
    EXPECT_EQ(m.reminderSupportType, model::REMINDER_SERVICE);
    EXPECT_EQ(m.organizerId, teliq::guid(kAnn));
    EXPECT_EQ(m.encryptionKey, "kms://meeting");
    EXPECT_EQ(m.callUri, "sip:call@example.test");
    EXPECT_EQ(m.conversationId, teliq::guid(kBob));
    EXPECT_EQ(m.meetingServiceUri, "mavrel-uri");
    EXPECT_EQ(m.meetingServiceUrl, "mavrel-url");
    EXPECT_EQ(m.spaceUri, "space-uri");
    EXPECT_EQ(m.spaceUrl, "space-url");
    EXPECT_EQ(m.spaceMeetingUrl, "space-meet-url");
    EXPECT_EQ(m.getSubject(), "Second");
    EXPECT_EQ(m.getNotes(), "Notes");
    EXPECT_EQ(m.getLocation(), "Room 4");
    EXPECT_TRUE(m.isDecrypted);
    EXPECT_TRUE(m.participants.empty());
}

TEST(MeetingStore, StoredTextsMapBothWays)
{
    FixedClock clock;
    EntitySession session;
    struct Reminder {
        model::CalendarReminderSupportType type;
        std::string text;
    };
    for (const auto& r : std::vector<Reminder>{{model::REMINDER_CLIENT, "CLIENT"}, {model::REMINDER_SERVICE, "SERVICE"},
             {model::REMINDER_NONE, "NONE"}, {static_cast<model::CalendarReminderSupportType>(9), "NONE"}}) {
        session.store->storeMeetingListAsync({meeting(kM1, kNow, "s", r.type)});
        EXPECT_EQ(session.raw()->value("SELECT REMINDER_SUPPORT_TYPE FROM Meeting"), r.text);
    }
    struct Response {
        int32_t value;
        std::string text;
        int32_t loaded;
    };
    const std::vector<Response> responses{{1, "ACCEPTED", 1}, {2, "DECLINED", 2}, {3, "TENTATIVE", 3},
        {0, "WAIT_FOR_RESPONSE", 0}, {7, "WAIT_FOR_RESPONSE", 0}};
    for (const auto& r : responses) {
        session.store->storeCalendarParticipantsAync({{teliq::guid(kM1), {invitee(kAnn, r.value, "REQUIRED")}}});
        EXPECT_EQ(session.raw()->value("SELECT RESPONSE_TYPE FROM CalendarParticipant"), r.text);
        const auto meetings = load(session);
        ASSERT_EQ(meetings.size(), 1u);
        ASSERT_EQ(meetings[0]->participants.size(), 1u);
        EXPECT_EQ(meetings[0]->participants[0]->response, r.loaded);
    }
    // Unknown stored texts load as 0.
    session.onUserDb([&] {
        session.store->mUserDB->deleteFromDatabase("Meeting", "", false);
        session.store->mUserDB->_insertIntoDatabase("Meeting",
            {{{"MEETING_ID", kM2}, {"SERIES_ID", std::string("s")}, {"START_TIME", kNow},
                {"REMINDER_SUPPORT_TYPE", std::string("LATER")}}},
            false, true);
    });
    const auto meetings = load(session);
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0]->reminderSupportType, model::REMINDER_NONE);
}

TEST(MeetingStore, InviteesAttachToTheirMeetingsAndOrphansAreLoggedOnce)
{
    FixedClock clock;
    RegisteredLog log;
    EntitySession session;
    auto ann = session.core->contacts->add(kAnn, "Ann");
    session.store->storeMeetingListAsync({meeting(kM1, kNow), meeting(kM2, kNow)});
    session.store->storeCalendarParticipantsAync({
        {teliq::guid(kM1), {invitee(kAnn, 1, "REQUIRED"), invitee(kBob, 3, "OPTIONAL"), invitee("", 1, "REQUIRED")}},
        {teliq::guid(kM2), {invitee(kAnn, 2, "REQUIRED")}},
    });
    session.store->storeCalendarParticipantsAync({{teliq::guid(kM2), {invitee(kAnn, 1, "CHAIR")}}}); // replaces
    EXPECT_EQ(session.raw()->value("SELECT COUNT(*) FROM CalendarParticipant"), "3");

    auto meetings = load(session);
    ASSERT_EQ(meetings.size(), 2u);
    std::map<teliq::guid, std::shared_ptr<model::Meeting>> byId;
    for (const auto& m : meetings)
        byId[m->meetingId] = m;
    const auto& first = *byId.at(teliq::guid(kM1));
    ASSERT_EQ(first.participants.size(), 2u);
    EXPECT_EQ(first.participantLookup.size(), 2u);
    EXPECT_EQ(first.participants[0]->contact, ann);
    const auto& second = *byId.at(teliq::guid(kM2));
    ASSERT_EQ(second.participants.size(), 1u);
    EXPECT_EQ(second.participants[0]->response, 1);
    EXPECT_EQ(second.participants[0]->participantType, "CHAIR");

    session.store->removeMeetingAsync(teliq::guid(kM1));
    meetings = load(session);
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(log.log->count("Found participants for meeting " + kM1 + " without a matching meeting."), 2u);
}

TEST(NoteStore, NotesAreAcceptedAndNothingIsStoredOrQueued)
{
    EntitySession session;
    auto everyRow = [&session] {
        auto raw = session.raw();
        std::vector<std::string> counts;
        for (const auto& table : raw->rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
            counts.push_back(table[0] + "=" + raw->value("SELECT COUNT(*) FROM \"" + table[0] + "\""));
        return counts;
    };
    const auto before = everyRow();
    const auto tasks = session.store->getPerformanceCounters().tasksCreated.load();
    session.store->storeNotesAsync({std::make_shared<model::Note>(), std::make_shared<model::Note>()});
    session.store->removeNoteAsync(teliq::guid(kM1));
    session.store->removeNoteAsync(teliq::guid());
    EXPECT_EQ(session.store->getPerformanceCounters().tasksCreated.load(), tasks);
    EXPECT_EQ(everyRow(), before);
}
