#include "core/model/ContactUtils.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using model::Contact;

TEST(ContactUtils, ContactKinds)
{
    teliq::test::RegisteredSink log;
    struct Case {
        const char* type;
        const char* objectType;
        const char* callType;
        Contact::ContactType kind;
        bool logged;
    } cases[] = {
        {"Robot", "", "", Contact::ROBOT, false},
        {"robot", "", "", Contact::ROBOT, false},
        {"ROBOT", "", "", Contact::ROBOT, false},
        {"bot", "", "", Contact::ROBOT, false},
        {"BOT", "", "", Contact::BOT, false},
        {"Bot", "", "", Contact::USER, true},
        {"webhook_integration", "", "", Contact::BOT, false},
        {"anything", "", "RESOURCE_ROOM", Contact::ORRANDEL_DEVICE, false},
        {"ROBOT", "", "MEETING_BRIDGE", Contact::MEETING_BRIDGE, false},
        {"TESSIL_SPACE", "person", "", Contact::ORRANDEL_DEVICE, false},
        {"TESSIL_SPACE", "room", "", Contact::USER, true},
        {"ORRANDEL", "", "", Contact::ORRANDEL_DEVICE, false},
        {"system", "provider", "", Contact::ORRANDEL_DEVICE, false},
        {"x", "provider", "", Contact::PROVIDER, false},
        {"person", "person", "", Contact::USER, false},
        {"PERSON", "", "", Contact::USER, false},
        {"USER", "person", "", Contact::USER, false},
        {"", "", "", Contact::USER, false},
        {"user", "person", "", Contact::USER, true},
        {"person", "team", "", Contact::USER, true},
    };
    int logged = 0;
    for (const auto& c : cases) {
        transport::AdapterParticipant p;
        p.type = c.type;
        p.objectType = c.objectType;
        p.callParticipantType = c.callType;
        p.id = teliq::guid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
        EXPECT_EQ(teliq::ContactUtils::mapAdapterToContactType(p), c.kind) << c.type << "/" << c.objectType;
        logged += c.logged;
    }
    ASSERT_TRUE(log.drain());
    const auto lines = log.sink->linesWith("Unknown participant objectType:");
    EXPECT_EQ(static_cast<int>(lines.size()), logged);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("<Error>"), std::string::npos);
    EXPECT_NE(
        lines[0].find("Unknown participant objectType: or type:Bot for uuid 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"),
        std::string::npos);
}

TEST(ContactUtils, ContactTypeTexts)
{
    EXPECT_EQ(model::toString(Contact::USER), "User");
    EXPECT_EQ(model::toString(Contact::ORRANDEL_DEVICE), "OrrandelDevice");
    EXPECT_EQ(model::toString(Contact::ROBOT), "Robot");
    EXPECT_EQ(model::toString(Contact::BOT), "Bot");
    EXPECT_EQ(model::toString(Contact::PROVIDER), "Provider");
    EXPECT_EQ(model::toString(Contact::MEETING_BRIDGE), "MeetingBridge");
    EXPECT_EQ(model::toString(Contact::ContactType(9)), "Unknown");
}

TEST(ContactUtils, ExternalDomain)
{
    const teliq::guid none;
    const teliq::guid orgA("00000000-0000-0000-0000-00000000000a");
    const teliq::guid orgB("00000000-0000-0000-0000-00000000000b");
    struct Case {
        teliq::guid self;
        teliq::guid contact;
        const char* selfEmail;
        const char* contactEmail;
        bool external;
    } cases[] = {
        {none, orgB, "me@a.com", "you@b.com", false},
        {orgA, orgA, "me@a.com", "you@b.com", false},
        {orgA, orgB, "me@a.com", "you@a.com", true},
        {orgA, none, "me@a.com", "you@a.com", false},
        {orgA, none, "me@a.com", "you@A.com", true},
        {orgA, none, "me@a.com", "no-at-sign", false},
        {orgA, none, "me@a.com", "", false},
        {orgA, none, "me@a.com", "x@b.com@a.com", false},
        {orgA, none, "me@a.com", "x@a.com@b.com", true},
        {orgA, none, "", "you@b.com", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            teliq::ContactUtils::isExternalDomainContact(c.self, c.contact, c.selfEmail, c.contactEmail), c.external)
            << c.selfEmail << " " << c.contactEmail;
}

} // namespace
