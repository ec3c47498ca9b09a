#include "core/conversation/view/MessageStringFormatter.h"
#include "core/conversation/view/ContactModelUtils.h"
#include "core/conversation/view/PresenceStringBuilder.h"
#include "core/conversation/view/tests/ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

class FormatterTest : public ::testing::Test {
protected:
    std::shared_ptr<EnglishResourceLoader> mLoader = std::make_shared<EnglishResourceLoader>();
    std::shared_ptr<model::Contact> mSelf = makeContact(1, "Me Myself");
    std::shared_ptr<model::Contact> mAna = makeContact(2, "Ana Lee");
    std::shared_ptr<model::Contact> mBob = makeContact(3, "Bob Stone");
    MessageStringFormatter mFormatter{mLoader, mSelf->getId()};
    ScopedTimeZone mZone{"UTC"};
};

struct KindCase {
    int type;
    bool fromSelf;
    // 0 none, 1 Bob, 2 the sender, 3 the self user, 4 a meeting, 5 a meeting not yet decrypted
    int object;
    std::string content;
    bool decrypted;
    std::string spaceLine;
    std::string teamLine; // empty: as spaceLine
};

TEST_F(FormatterTest, EveryMessageKindGivesItsLine)
{
    const std::vector<KindCase> cases = {
        {0, false, 0, "x", true, "", ""},
        {1, false, 0, "Hello", true, "Hello", ""},
        {2, false, 1, "", true, "Ana Lee added Bob Stone to this space.", "Ana Lee added Bob Stone to this team."},
        {2, true, 2, "", true, "You joined this space.", "You joined this team."},
        {2, false, 2, "", true, "Ana Lee joined this space.", "Ana Lee joined this team."},
        {2, true, 1, "", true, "You added Bob Stone to this space.", "You added Bob Stone to this team."},
        {2, false, 3, "", true, "Ana Lee added you to this space. Welcome.",
            "Ana Lee added you to this team. Welcome."},
        {2, false, 4, "", true, "Ana Lee added Unknown Participant to this space.",
            "Ana Lee added Unknown Participant to this team."},
        {3, false, 0, "", true, "", ""},
        {3, false, 4, "", true, "", ""},
        {3, true, 2, "", true, "You left the space.", "You left the team."},
        {3, false, 2, "", true, "Ana Lee left the space.", "Ana Lee left the team."},
        {3, true, 1, "", true, "You removed Bob Stone from this space.", "You removed Bob Stone from this team."},
        {3, false, 3, "", true, "Ana Lee removed Me Myself from this space.",
            "Ana Lee removed Me Myself from this team."},
        {4, false, 0, "Plans", true, "Ana Lee renamed this space to \"Plans\".",
            "Ana Lee renamed this team to \"Plans\"."},
        {4, true, 0, "Plans", true, "You renamed this space to \"Plans\".", "You renamed this team to \"Plans\"."},
        {4, false, 0, "Plans", false, "Decrypting content", ""},
        {5, false, 0, "3725", true, "You had a meeting (1 hr 2 min)", ""},
        {6, false, 1, "59", true, "You missed a meeting (59 sec)", ""},
        {6, false, 0, "59", true, "", ""},
        {7, false, 1, "", true, "Bob Stone started a meeting but no one was available.", ""},
        {7, false, 4, "", true, "", ""},
        {8, false, 0, "120", true, "You had a call (2 min)", ""},
        {9, false, 0, "", true, "You missed a call.", ""},
        {10, false, 1, "", true, "Bob Stone was unavailable.", ""},
        {10, false, 0, "", true, "", ""},
        {11, false, 0, "", true, "You cancelled a call.", ""},
        {12, false, 0, "", true, "You started a meeting but no one was available.", ""},
        {13, false, 0, "Plans", false, "This starts the \"Decrypting content\" space, created by Ana Lee.",
            "This starts the \"Decrypting content\" team, created by Ana Lee."},
        {13, false, 0, "", true, "This starts the space, created by Ana Lee.",
            "This starts the team, created by Ana Lee."},
        {13, true, 0, "", false, "This starts the space.", "This starts the team."},
        {13, true, 0, "Plans", true, "This starts the \"Plans\" space.", "This starts the \"Plans\" team."},
        {14, true, 0, "Design", true, "You created a new space \"Design\".", ""},
        {14, false, 0, "Design", true, "Ana Lee created a new space \"Design\".", ""},
        {14, false, 0, "Design", false, "Decrypting content", ""},
        {15, true, 1, "", true, "You deleted Bob Stone's message.", ""},
        {15, true, 3, "", true, "You deleted your message.", ""},
        {15, false, 2, "", true, "Ana Lee deleted their own message.", ""},
        {15, false, 1, "", true, "Ana Lee deleted Bob Stone's message.", ""},
        {15, false, 0, "", true, "Ana Lee deleted Unknown Participant's message.", ""},
        {16, false, 4, "", true, "Ana Lee created the scheduled meeting \"Standup\" via Calendar Service.", ""},
        {17, true, 4, "", true, "You updated the agenda for the scheduled meeting \"Standup\" via Calendar Service.",
            ""},
        {18, false, 5, "", true, "Ana Lee cancelled the scheduled meeting \"Decrypting content\" via Calendar Service.",
            ""},
        {19, false, 0, "pic", true, "Ana Lee changed the space image.", ""},
        {19, true, 0, "pic", true, "You changed the space avatar.", ""},
        {19, false, 0, "pic", false, "Decrypting content", ""},
        {20, false, 0, "x", true, "", ""},
        {21, false, 0, "x", true, "", ""},
        {99, false, 0, "x", true, "", ""},
    };
    for (const auto& c : cases) {
        std::shared_ptr<model::IMessageObject> object;
        switch (c.object) {
        case 1:
            object = mBob;
            break;
        case 2:
            object = c.fromSelf ? mSelf : mAna;
            break;
        case 3:
            object = mSelf;
            break;
        case 4:
            object = makeEvent("Standup", mAna);
            break;
        case 5:
            object = makeEvent("Standup", mAna, false);
            break;
        default:
            break;
        }
        auto message = makeMessage(
            static_cast<model::MessageType>(c.type), 10, c.content, c.fromSelf ? mSelf : mAna, 1700000000000, object);
        message->decryptionState = c.decrypted ? 2 : 0;
        SCOPED_TRACE(std::to_string(c.type) + " " + c.spaceLine);
        EXPECT_EQ(mFormatter.getPlainStringForMessage(message, false), c.spaceLine);
        EXPECT_EQ(mFormatter.getPlainStringForMessage(message, true), c.teamLine.empty() ? c.spaceLine : c.teamLine);
    }
}

TEST_F(FormatterTest, RoomLineEndsWithTwoSpacesAndThePublishedTime)
{
    auto empty = makeMessage(model::Empty, 1, "", mAna, 1700000000000);
    EXPECT_EQ(mFormatter.getStringForMessageForRoom(empty, false), "  Nov 14, 2023 22:13");
}

TEST_F(FormatterTest, DurationsReadTheLeadingWholeNumber)
{
    const std::vector<std::pair<std::string, std::string>> cases = {{"0", "0 sec"}, {"59", "59 sec"}, {"60", "1 min"},
        {"3599", "59 min"}, {"3600", "1 hr 0 min"}, {"7325", "2 hr 2 min"}, {"-30", "-30 sec"}, {"90x", "1 min"},
        {"", "0 sec"}, {"abc", "0 sec"}, {"99999999999", "0 sec"}};
    for (const auto& [content, expected] : cases) {
        EXPECT_EQ(mFormatter.toDurationString(makeMessage(model::MessageType(8), 1, content, mAna, 0)), expected)
            << content;
    }
}

TEST_F(FormatterTest, SlotsAreFilledInOnePassSoNamesShowAsWritten)
{
    auto eve = makeContact(4, "Eve {{1}} {{via}}");
    auto added = makeMessage(model::ParticipantAddedMessage, 1, "", eve, 0, mBob);
    EXPECT_EQ(mFormatter.getPlainStringForMessage(added, false), "Eve {{1}} {{via}} added Bob Stone to this space.");

    auto meeting = makeMessage(model::EventScheduled, 2, "", eve, 0, makeEvent("{{0}} {{via}}", mAna));
    EXPECT_EQ(mFormatter.getPlainStringForMessage(meeting, false),
        "Eve {{1}} {{via}} created the scheduled meeting \"{{0}} {{via}}\" via Calendar Service.");

    // A person's own text is never read for slots.
    auto normal = makeMessage(model::NormalMessage, 3, "see {{via}} and {{0}}", mAna, 0);
    EXPECT_EQ(mFormatter.getPlainStringForMessage(normal, false), "see {{via}} and {{0}}");

    EXPECT_EQ(stringApplyFormat("{{0}}|{{1}}|{{0:encode}}|{{2}}", {"{{1}}", "<b>"}), "{{1}}|<b>|{{1}}|{{2}}");
    EXPECT_EQ(fillSlots("{{{{0}}}}", {{"0", "x"}}), "{{x}}");
}

TEST_F(FormatterTest, ShortAndDisplayNames)
{
    const std::vector<std::pair<std::string, std::string>> shortNames
        = {{"Doe, Jane", "Jane"}, {"Jane Mary Doe", "Jane"}, {"Cher", "Cher"}, {"  Jane Doe  ", "Jane"},
            {"Doe,", "Doe,"}, {"Doe, ", "Doe,"}, {"", "Unknown"}, {"a", "a"}};
    for (const auto& [name, expected] : shortNames) {
        auto contact = makeContact(5, name);
        EXPECT_EQ(model::ContactModelUtils::getShortName(mLoader, contact), expected) << name;
    }
    auto blank = makeContact(6, "  ");
    EXPECT_EQ(model::ContactModelUtils::getDisplayName(mLoader, blank), "Unknown");
    blank->isPlaceholder = true;
    EXPECT_EQ(model::ContactModelUtils::getDisplayName(mLoader, blank), "");
    EXPECT_EQ(model::ContactModelUtils::getShortName(mLoader, blank), "");
    EXPECT_EQ(model::ContactModelUtils::getDisplayName(mLoader, nullptr), "");
}

TEST_F(FormatterTest, SenderField)
{
    auto provider = makeContact(7, " Cal Bot ", model::Contact::PROVIDER);
    auto forBob = makeMessage(model::NormalMessage, 1, "hi", provider, 0, mBob);
    EXPECT_EQ(mFormatter.getFromFieldWithFullName(forBob), " Cal Bot  on behalf of Bob Stone");
    EXPECT_EQ(mFormatter.getFromFieldWithShortName(forBob), " Cal Bot  on behalf of Bob");
    auto forMe = makeMessage(model::NormalMessage, 2, "hi", provider, 0, mSelf);
    EXPECT_EQ(mFormatter.getFromFieldWithFullName(forMe), " Cal Bot  on behalf of You");
    auto mine = makeMessage(model::NormalMessage, 3, "hi", mSelf, 0, mBob);
    EXPECT_EQ(mFormatter.getFromFieldWithFullName(mine), "You");
    auto plain = makeMessage(model::NormalMessage, 4, "hi", mAna, 0);
    EXPECT_EQ(mFormatter.getFromFieldWithShortName(plain), "Ana");
    // Only a normal message names the person it was posted for.
    auto system = makeMessage(model::ParticipantAddedMessage, 5, "", provider, 0, mBob);
    EXPECT_EQ(mFormatter.getFromFieldWithFullName(system), "Cal Bot");
}

TEST_F(FormatterTest, PresenceSentencesAndAttributes)
{
    const int64_t now = 1700000000000;
    auto previousClock = TimeUtils::overrideable::g_getNowFunc;
    TimeUtils::overrideable::g_getNowFunc = [now] { return static_cast<long>(now); };
    PresenceStringBuilder builder(mLoader);
    const int64_t minute = 60000;
    const int64_t hour = 60 * minute;
    struct Case {
        model::PresenceState state;
        int64_t lastActive;
        int64_t until;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {model::PresenceInactive, now - 4 * minute, 0, "Active 0 minutes ago"},
        {model::PresenceInactive, now - 59 * minute, 0, "Active 55 minutes ago"},
        {model::PresenceInactive, now - 90 * minute, 0, "Active 1 hour ago"},
        {model::PresenceInactive, now - 23 * hour - 59 * minute, 0, "Active 23 hours ago"},
        {model::PresenceInactive, now - 30 * hour, 0, "Active yesterday"},
        {model::PresenceInactive, now - 50 * hour, 0, "Active on " + mLoader->getLocalizedDatetimeEx(now - 50 * hour)},
        {model::PresenceInactive, 0, 0, ""},
        {model::PresenceDoNotDisturb, now, 0, ""},
        {model::PresenceDoNotDisturb, now, now + hour, "Do Not Disturb until Nov 14, 2023 23:13"},
        {model::PresenceOutOfOffice, now, 0, "Out of Office"},
        {model::PresenceOutOfOffice, now, now + hour, "Out of Office until Nov 14, 2023 23:13"},
        {model::PresencePending, now, 0, "Pending activation"},
        {model::PresenceActive, now, 0, "Active"},
        {model::PresenceUnknown, now, 0, ""},
    };
    for (const auto& c : cases) {
        model::Presence presence;
        presence.state = c.state;
        presence.lastActiveTime = c.lastActive;
        presence.expiresTime = c.until;
        EXPECT_EQ(builder.getPresenceString(presence), c.expected) << c.expected;
    }
    TimeUtils::overrideable::g_getNowFunc = previousClock;

    const std::vector<std::tuple<model::PresenceState, int64_t, std::string>> attributes
        = {{model::PresenceActive, 0, "active"}, {model::PresenceInactive, 23, "inactive"},
            {model::PresenceInactive, 24, "extendedinactive"}, {model::PresenceDoNotDisturb, 0, "dnd"},
            {model::PresenceOutOfOffice, 0, "pto"}, {model::PresencePending, 0, ""}, {model::PresenceUnknown, 0, ""}};
    for (const auto& [state, hours, expected] : attributes) {
        model::Presence presence;
        presence.state = state;
        presence.hoursSinceLastActive = hours;
        EXPECT_EQ(mFormatter.getAttributeForPresence(presence), expected);
    }
}

} // namespace
