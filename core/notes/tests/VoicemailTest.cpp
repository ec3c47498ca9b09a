// Voicemail against the stand-in: the status fetched on reconnection and
// pushed as "voicemail.info", both only while the two settings are on, and
// pushed statuses of other users dropped.
#include "NotesTestSupport.h"

#include "core/notes/VoicemailAdapter.h"
#include "core/notes/VoicemailService.h"

#include <gtest/gtest.h>

using namespace notestest;

namespace {

struct Listener : IVoicemailServiceCallback {
    void onVoicemailInfoChanged() override { changes.add(true); }
    Inbox<bool> changes;
};

struct VoicemailStandIn : ::testing::Test {
    Session session;
    std::shared_ptr<VoicemailService> service;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        service = std::make_shared<VoicemailService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
        service->initService();
        service->registerCallback(listener);
    }
    void settings(const std::string& voicemail, const std::string& desktop)
    {
        session.core->setSetting("voicemail", voicemail);
        session.core->setSetting("desktop-voicemail-enabled", desktop);
    }
    web::json::value setStatus(const std::string& fields, bool push)
    {
        return session.admin("PUT", "/admin/voicemail",
            json(R"({"user": ")" + session.self.toTeliqString() + R"(", "push": )" + (push ? "true" : "false")
                + (fields.empty() ? "" : ", " + fields) + "}"));
    }
};

} // namespace

TEST_F(VoicemailStandIn, FetchedOnReconnectionAndFollowedByPushes)
{
    EXPECT_EQ(service->getVoicemailInfo(), nullptr);
    settings("true", "TRUE");
    setStatus(R"("voicemailPilot": "+1 555 0100", "countUnread": 2, "countRead": 4)", false);
    service->onNetworkEventHappened(NetworkRestored, 0); // not a reconnection of the event channel
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(listener->changes.waitCount(1));
    auto info = service->getVoicemailInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pilotNumber, "+1 555 0100");
    EXPECT_EQ(info->countUnread, 2);
    EXPECT_EQ(info->countRead, 4);
    EXPECT_FALSE(info->mwiStatus);
    EXPECT_TRUE(info->enabled);
    EXPECT_EQ(info->contact->getId(), session.self);
    EXPECT_LE(session.cloud.requests("/voicemail/api/v1/vmInfo/").size(), 1u);

    setStatus(R"("mwiStatus": true, "countUnread": 3)", true);
    ASSERT_TRUE(listener->changes.waitCount(2));
    info = service->getVoicemailInfo();
    EXPECT_TRUE(info->mwiStatus);
    EXPECT_EQ(info->countUnread, 3);

    // A status naming another user, or none, is not the user's own.
    for (const std::string& userId :
        std::vector<std::string>{teliq::guid::generateGuid().toTeliqString(), std::string("not-a-uuid")}) {
        transport::AdapterVoicemailInfo other;
        other.userId = userId;
        other.countUnread = 99;
        service->onVoicemailChangedEvent(other);
    }
    EXPECT_EQ(service->getVoicemailInfo()->countUnread, 3);
    EXPECT_EQ(listener->changes.values().size(), 2u);
}

TEST_F(VoicemailStandIn, NothingHappensUnlessBothSettingsAreOn)
{
    struct Case {
        const char* voicemail;
        const char* desktop;
    };
    for (const Case& c : std::vector<Case>{{"true", ""}, {"true", "false"}, {"", "true"}, {"0", "1"}}) {
        SCOPED_TRACE(std::string(c.voicemail) + "/" + c.desktop);
        settings(c.voicemail, c.desktop);
        EXPECT_FALSE(service->isVoicemailEnabled());
        service->onNetworkEventHappened(HalcynConnectionRestored, 0);
        const int before = session.lines->count("vmInfo: ");
        setStatus(R"("countUnread": 1)", true);
        // The pushed event has reached the adapter, and went no further.
        ASSERT_TRUE(session.lines->waitCount("vmInfo: ", before + 1));
    }
    EXPECT_EQ(service->getVoicemailInfo(), nullptr);
    settings("1", "true");
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(listener->changes.waitCount(1));
    EXPECT_EQ(listener->changes.values().size(), 1u);
    // The stand-in may record the answered request a moment later; never more than one.
    EXPECT_LE(session.cloud.requests("/voicemail/api/v1/vmInfo/").size(), 1u);
}

TEST(VoicemailJson, StatusRecords)
{
    struct Case {
        const char* json;
        bool found;
        std::string pilot;
        int32_t unread;
        bool mwi;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {R"({"vmInfo": {"userId": "u", "voicemailPilot": "123", "countUnread": 2, "mwiStatus": false}})", true, "123",
            2, false, true},
        {R"({"vmInfo": {"mwiStatus": true}})", true, "", 0, true, true},
        {R"({"vmInfo": {"mwiStatus": "true", "countUnread": "2"}})", true, "", 0, false, false},
        {R"({"vmInfo": null})", false, "", 0, false, false},
        {R"({"other": 1})", false, "", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        transport::AdapterVoicemailInfo info;
        EXPECT_EQ(VoicemailAdapter::parseResponse(json(c.json), info), c.found);
        EXPECT_EQ(info.voicemailPilot, c.pilot);
        EXPECT_EQ(info.countUnread, c.unread);
        EXPECT_EQ(info.mwiStatus, c.mwi);
        EXPECT_EQ(info.enabled, c.enabled);
    }
}
