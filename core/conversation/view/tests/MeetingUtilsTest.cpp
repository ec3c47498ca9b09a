// The meeting helpers of the bridges: notes as cleaned HTML, the meetings
// telemetry, the personal-room web link and the coach-mark placeholder.
#include "core/conversation/view/MeetingUtils.h"

#include "core/conversation/view/tests/ViewRequestsTestSupport.h"
#include "core/model/Meeting.h"
#include "core/people/ICalendarService.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

namespace {

class FakeCalendarService : public ICalendarService {
public:
    std::map<teliq::guid, std::shared_ptr<model::Meeting>> meetings;
    int additions = 0;

    std::vector<std::shared_ptr<model::Meeting>> getMeetingList() override { return {}; }
    std::shared_ptr<model::Meeting> getMeeting(const teliq::guid& id) override
    {
        const auto found = meetings.find(id);
        return found == meetings.end() ? nullptr : found->second;
    }
    std::shared_ptr<model::Meeting> getMeetingFromSeriesId(const std::string&, int64_t) override { return nullptr; }
    void syncMeetingList() override { }
    void addMeetingListToModel(const std::vector<std::shared_ptr<model::Meeting>>& list, bool, bool) override
    {
        ++additions;
        for (const auto& meeting : list)
            meetings[meeting->meetingId] = meeting;
    }
    void removeMeetingFromModel(const teliq::guid& id) override { meetings.erase(id); }
    void requestPreviouslyUnseenMeeting(const teliq::guid&) override { }
    bool isCalendarServiceEnabled() override { return true; }
    bool isCalendarUIEnabled() override { return true; }
    void decryptMeeting(const teliq::guid&) override { }
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override { }
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }
};

class MeetingFramework : public view_test::ViewCoreFramework {
public:
    std::shared_ptr<FakeCalendarService> calendar = std::make_shared<FakeCalendarService>();
    bool calendarAvailable = true;

    teliq::handle<ICalendarService> getCalendarService() override
    {
        if (!calendarAvailable)
            return {};
        return std::shared_ptr<ICalendarService>(calendar);
    }
};

struct Links {
    std::string mavrelUri, mavrelUrl, spaceUri, spaceUrl, spaceMeetUrl;
    teliq::guid room;
};

std::shared_ptr<model::Meeting> meeting(int n, int64_t minutes, const Links& links = {})
{
    return std::make_shared<model::Meeting>(view_test::guidOf(n), "series", 1700000000000, minutes, false,
        model::REMINDER_SERVICE, view_test::guidOf(1), "kms://key", "call", links.room, links.mavrelUri,
        links.mavrelUrl, links.spaceUri, links.spaceUrl, links.spaceMeetUrl, "subject", "notes", "location");
}

template <class T> T fieldOf(const model::TelemetryEventNode& node, const std::string& key)
{
    for (const auto& [name, value] : node.fields()) {
        if (name == key)
            return std::get<T>(value);
    }
    ADD_FAILURE() << "no field " << key;
    return T();
}

class MeetingUtilsTest : public ::testing::Test {
protected:
    std::shared_ptr<MeetingFramework> mCore = std::make_shared<MeetingFramework>();
    teliq::handle<ICoreFramework> mCoreHandle{std::shared_ptr<ICoreFramework>(mCore)};
};

TEST_F(MeetingUtilsTest, NotesBecomeCleanedHtmlAndReplaceWhatWasThere)
{
    std::string html = "previous";
    MeetingUtils::formatNotesIntoHtml("**Agenda**\n- one", html);
    EXPECT_NE(html.find("<strong>Agenda</strong>"), std::string::npos) << html;
    EXPECT_EQ(html.find("previous"), std::string::npos);

    // Notes are other people's words: nothing in them runs on the page.
    for (const char* hostile : {"<script>alert(1)</script>", "<img src=x onerror=alert(1)>",
             "[click](javascript:alert(1))", "<a href=\"javascript:alert(1)\">x</a>"}) {
        MeetingUtils::formatNotesIntoHtml(hostile, html);
        // Written markup stays text; no element or link target can run.
        EXPECT_EQ(html.find("<script"), std::string::npos) << html;
        EXPECT_EQ(html.find("<img"), std::string::npos) << html;
        EXPECT_EQ(html.find("<a href=\"javascript:"), std::string::npos) << html;
    }
    MeetingUtils::formatNotesIntoHtml("", html);
    EXPECT_EQ(html.find("javascript"), std::string::npos);
}

TEST_F(MeetingUtilsTest, TheMeetingsRecordStartsWithEveryCountAtZero)
{
    MeetingUtils::createTelemetryNode(mCore->getTelemetryService());
    ASSERT_EQ(mCore->telemetry->introduced.size(), 1u);
    const auto call = mCore->telemetry->log.named("introduceEvent").at(0);
    EXPECT_EQ(call.args, (std::vector<std::string>{"general_meeting_information", "", "calendar_general", "0"}));
    const auto& fields = mCore->telemetry->introduced[0].node->fields();
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[0].first, "meeting_interaction");
    EXPECT_EQ(std::get<bool>(fields[0].second), false);
    EXPECT_EQ(fields[8].first, "join_from_meeting_details_agenda_link");
    for (size_t i = 1; i < fields.size(); ++i)
        EXPECT_EQ(std::get<int>(fields[i].second), 0) << fields[i].first;
}

TEST_F(MeetingUtilsTest, MeetingDetailsReportTheDurationInSeconds)
{
    auto known = meeting(10, 45);
    for (int i = 0; i < 4; ++i)
        known->participants.push_back(std::make_shared<model::CalendarParticipant>(nullptr, 0, "REQUIRED"));
    mCore->calendar->meetings[known->meetingId] = known;

    MeetingUtils::addMeetingDetailsTelemetry(
        mCore->getTelemetryService(), mCore->getCalendarService(), view_test::guidOf(99));
    EXPECT_TRUE(mCore->telemetry->sent.empty());

    MeetingUtils::addMeetingDetailsTelemetry(
        mCore->getTelemetryService(), mCore->getCalendarService(), known->meetingId);
    ASSERT_EQ(mCore->telemetry->sent.size(), 1u);
    const auto& event = mCore->telemetry->sent[0];
    EXPECT_EQ(event.type, "meeting_details");
    EXPECT_EQ(fieldOf<int>(*event.node, "participant_count"), 4);
    // The backend reads "duration_minutes" as seconds.
    EXPECT_EQ(fieldOf<int>(*event.node, "duration_minutes"), 2700);
}

TEST_F(MeetingUtilsTest, TheBrowserOpensOnlyAMeetingWhoseOneLinkIsItsWebLink)
{
    const std::string web = "https://meet.example.com/pmr/ann";
    const struct {
        const char* what;
        Links links;
        bool opens;
    } cases[] = {
        {"only the web link", {"", web, "", "", "", {}}, true},
        {"no web link", {}, false},
        {"a personal-room address too", {"sip:ann@example.com", web, "", "", "", {}}, false},
        {"a room-meeting address", {"", web, "sip:room@example.com", "", "", {}}, false},
        {"a room-meeting web link", {"", web, "", "https://space", "", {}}, false},
        {"a room-meeting meet link", {"", web, "", "", "https://meet", {}}, false},
        {"a room", {"", web, "", "", "", view_test::guidOf(77)}, false},
    };
    int n = 20;
    for (const auto& c : cases) {
        const auto m = meeting(++n, 30, c.links);
        mCore->calendar->meetings[m->meetingId] = m;
        std::string url = "untouched";
        EXPECT_EQ(MeetingUtils::crossLaunchBrowser(mCoreHandle, teliq::guid(), m->meetingId, url), c.opens) << c.what;
        EXPECT_EQ(url, c.opens ? web : "untouched") << c.what;
    }
    std::string url = "untouched";
    EXPECT_FALSE(MeetingUtils::crossLaunchBrowser(mCoreHandle, view_test::guidOf(5), teliq::guid(), url));
    EXPECT_FALSE(MeetingUtils::crossLaunchBrowser(mCoreHandle, teliq::guid(), view_test::guidOf(404), url));
    EXPECT_EQ(url, "untouched");
}

TEST_F(MeetingUtilsTest, ThePlaceholderMeetingComesAndGoes)
{
    mCore->contacts->selfId = view_test::guidOf(3);
    const auto placeholder = MeetingUtils::createFakeMeetingAndCallForCoachmarks(mCoreHandle, "Demo", "Room 1");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(mCore->calendar->getMeeting(placeholder->meetingId), placeholder);
    EXPECT_EQ(placeholder->seriesId, placeholder->meetingId.toTeliqString());
    EXPECT_EQ(placeholder->duration, 30);
    EXPECT_EQ(placeholder->organizerId, view_test::guidOf(3));
    EXPECT_EQ(placeholder->reminderSupportType, model::REMINDER_CLIENT);
    EXPECT_TRUE(placeholder->isDecrypted);
    EXPECT_TRUE(placeholder->conversationId.isNull());
    EXPECT_EQ(placeholder->getSubject(), "Demo");
    EXPECT_EQ(placeholder->getLocation(), "Room 1");
    EXPECT_EQ(placeholder->getNotes(), "none");
    EXPECT_EQ(placeholder->meetingServiceUrl, "Empty call");

    MeetingUtils::removeFakeMeetingAndCallForCoachmarks(mCoreHandle, placeholder->meetingId);
    EXPECT_FALSE(mCore->calendar->getMeeting(placeholder->meetingId));

    mCore->calendarAvailable = false;
    EXPECT_FALSE(MeetingUtils::createFakeMeetingAndCallForCoachmarks(mCoreHandle, "Demo", "Room 1"));
    EXPECT_EQ(mCore->calendar->additions, 1);
}

} // namespace
