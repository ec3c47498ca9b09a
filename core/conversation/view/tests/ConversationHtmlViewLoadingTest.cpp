// Opening a room in the page with the real view and message builder: the
// display decision, the batch of page calls a load queues, the provisional
// placeholder, and the page HTML around the messages (readers row, external
// participants, avatars and previews).
#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/ConversationHtmlView.h"
#include "core/conversation/view/ConversationSwitchTelemetry.h"
#include "core/conversation/view/tests/ViewRequestsTestSupport.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using view_test::guidOf;
using view_test::makeContact;
using view_test::makeMessage;

class ConversationHtmlViewLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mLoader->addTemplates();
        mCore->contacts->selfId = guidOf(1);
        mCore->contacts->contacts[guidOf(1)] = mSelf;
        mTeam = std::make_shared<model::Team>(guidOf(50), guidOf(51), "Team", "", "", true, "", "", false, false);
    }

    std::shared_ptr<model::Conversation> addRoom(int id, int messages)
    {
        auto room = std::make_shared<model::Conversation>(guidOf(id));
        std::vector<std::shared_ptr<model::Message>> list;
        for (int i = 0; i < messages; ++i)
            list.push_back(makeMessage(
                model::NormalMessage, id * 100 + i, "hello " + std::to_string(i), mAnn, 1700000000000 + i * 60000));
        room->setMessages(list);
        mCore->rooms->rooms[room->getConversationId()] = room;
        return room;
    }

    void load(const teliq::guid& id)
    {
        auto view = std::make_shared<ConversationHtmlView>(
            mBrowser, mLoader, mCoreHandle, mContexts, mImageUtils, mSwitchTelemetry);
        view->loadConversation(id);
    }

    template <class R> R withView(const std::function<R(ConversationHtmlView&)>& body)
    {
        ConversationHtmlView view(mBrowser, mLoader, mCoreHandle, mContexts, mImageUtils, mSwitchTelemetry);
        return body(view);
    }

    std::shared_ptr<view_test::ViewCoreFramework> mCore = std::make_shared<view_test::ViewCoreFramework>();
    teliq::handle<ICoreFramework> mCoreHandle{std::shared_ptr<ICoreFramework>(mCore)};
    std::shared_ptr<view_test::RecordingResourceLoader> mLoader
        = std::make_shared<view_test::RecordingResourceLoader>();
    std::shared_ptr<view_test::RecordingBrowser> mBrowser = std::make_shared<view_test::RecordingBrowser>();
    std::shared_ptr<ConvContextManager> mContexts = std::make_shared<ConvContextManager>(mCoreHandle, 20, 20);
    std::shared_ptr<view_test::FakeImageUtils> mImageUtils = std::make_shared<view_test::FakeImageUtils>();
    std::shared_ptr<ConversationSwitchTelemetry> mSwitchTelemetry
        = std::make_shared<ConversationSwitchTelemetry>(mCore->getTelemetryService());
    std::shared_ptr<model::Contact> mSelf = makeContact(1, "Me");
    std::shared_ptr<model::Contact> mAnn = makeContact(2, "Ann");
    std::shared_ptr<model::Team> mTeam;
};

TEST_F(ConversationHtmlViewLoadingTest, OnlyRoomsWithAMessageViewAreShown)
{
    const struct {
        const char* what;
        std::function<void(model::Conversation&)> state;
        bool shown;
    } cases[] = {
        {"an ordinary room", [](model::Conversation&) {}, true},
        {"an ordinary room marked archived and being removed",
            [](model::Conversation& room) {
                room.isArchived = true;
                room.isBeingRemoved = true;
            },
            true},
        {"an ephemeral room", [](model::Conversation& room) { room.isEphemeral = true; }, false},
        {"a joined team room",
            [this](model::Conversation& room) {
                room.setTeam(mTeam);
                room.isJoined = true;
            },
            true},
        {"an unjoined team room", [this](model::Conversation& room) { room.setTeam(mTeam); }, false},
        {"an archived team room",
            [this](model::Conversation& room) {
                room.setTeam(mTeam);
                room.isJoined = true;
                room.isArchived = true;
            },
            false},
        {"a team room being removed",
            [this](model::Conversation& room) {
                room.setTeam(mTeam);
                room.isJoined = true;
                room.isBeingRemoved = true;
            },
            false},
    };
    int id = 10;
    for (const auto& c : cases) {
        auto room = addRoom(++id, 2);
        c.state(*room);
        mBrowser->log.clear();
        load(room->getConversationId());
        EXPECT_EQ(
            withView<bool>([&](auto& v) { return v.shouldDisplayConversation(room->getConversationId()); }), c.shown)
            << c.what;
        const auto loads = mBrowser->log.named("loadConversation");
        ASSERT_EQ(loads.size(), 1u) << c.what;
        if (c.shown) {
            EXPECT_EQ(loads[0].arg(0), room->getConversationId().toTeliqString()) << c.what;
            EXPECT_NE(loads[0].arg(1).find("hello 1"), std::string::npos) << c.what;
            EXPECT_EQ(mContexts->displayedConversationId(), room->getConversationId()) << c.what;
        } else {
            // The page is emptied and shows no room that later requests could name.
            EXPECT_EQ(loads[0].args,
                (std::vector<std::string>{
                    teliq::guid().toTeliqString(), "", "true", teliq::guid().toTeliqString(), "0", "false"}))
                << c.what;
            EXPECT_TRUE(mContexts->displayedConversationId().isNull()) << c.what;
        }
    }
}

TEST_F(ConversationHtmlViewLoadingTest, ALoadQueuesThePageThenItsPanelsThenReadsTheRoom)
{
    auto room = addRoom(20, 3);
    // Loaded history that reaches the present.
    room->setInMemoryIntervals({model::Interval(0, model::Interval::openEnd)});
    mCore->settings["teliqTheme"] = "Dark";
    load(room->getConversationId());
    const auto names = mBrowser->log.names();
    const std::vector<std::string> expected
        = {"clean", "setTheme", "loadConversation", "updateReaders", "updateExternalParicipantsList"};
    ASSERT_GE(names.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), expected);
    // Then avatars, the missing-messages indicator and the end of the operation.
    EXPECT_EQ(mBrowser->log.named("updateAvatar").size(), 1u); // Ann, once for three messages
    EXPECT_EQ(mBrowser->log.named("showFetchingMissingMessages").at(0).arg(0), "false");
    EXPECT_EQ(names.back(), "serviceRenderQueue");
    EXPECT_EQ(mBrowser->log.named("setTheme").at(0).arg(0), "Dark");
    const auto page = mBrowser->log.named("loadConversation").at(0);
    EXPECT_EQ(page.arg(2), "true"); // the newest message is in view
    EXPECT_EQ(page.arg(4), "0");
    EXPECT_EQ(page.arg(5), "true");
    EXPECT_EQ(mCore->rooms->log.named("markConversationRead").size(), 1u);

    // Without a theme no theme call; a remembered anchor is handed with its offset.
    mCore->settings.clear();
    mContexts->getConvContext(room->getConversationId())->setScrollPosition(guidOf(2001), 33);
    mBrowser->log.clear();
    load(room->getConversationId());
    EXPECT_TRUE(mBrowser->log.named("setTheme").empty());
    const auto again = mBrowser->log.named("loadConversation").at(0);
    EXPECT_EQ(again.arg(3), guidOf(2001).toTeliqString());
    EXPECT_EQ(again.arg(4), "33");
}

TEST_F(ConversationHtmlViewLoadingTest, AProvisionalRoomWithoutMessagesShowsTheInvitation)
{
    auto empty = addRoom(30, 0);
    empty->isProvisional = true;
    load(empty->getConversationId());
    const auto page = mBrowser->log.named("loadConversation").at(0);
    EXPECT_EQ(page.arg(1),
        "<div class=\"teliqMessage informationMessage RoomCreated\"><span>Send a message to create this "
        "space.</span></div>");
    EXPECT_EQ(page.arg(5), "false");

    auto staged = addRoom(31, 1);
    staged->isProvisional = true;
    mBrowser->log.clear();
    load(staged->getConversationId());
    const auto normal = mBrowser->log.named("loadConversation").at(0);
    EXPECT_NE(normal.arg(1).find("hello 0"), std::string::npos);
    EXPECT_EQ(normal.arg(5), "true");
}

TEST_F(ConversationHtmlViewLoadingTest, TheMissingMessagesIndicatorNeedsVectorClocks)
{
    auto room = addRoom(40, 1);
    room->setMissingClocks({{"clock", 3, 7}});
    const auto indicator = [&] {
        mBrowser->log.clear();
        load(room->getConversationId());
        return mBrowser->log.named("showFetchingMissingMessages").at(0).arg(0);
    };
    EXPECT_EQ(indicator(), "false");
    mCore->rooms->vectorClocks = true;
    EXPECT_EQ(indicator(), "true");
    // An unknown room turns the indicator off, with no banner and no read mark.
    mCore->rooms->log.clear();
    mBrowser->log.clear();
    load(guidOf(4040));
    EXPECT_EQ(mBrowser->log.named("showFetchingMissingMessages").at(0).arg(0), "false");
    EXPECT_TRUE(mCore->rooms->log.named("markConversationRead").empty());
}

TEST_F(ConversationHtmlViewLoadingTest, TheReadersRowShowsTenAndCountsTheRest)
{
    auto room = addRoom(60, 1);
    const auto readersOf = [&](int count) {
        std::vector<std::shared_ptr<model::Participant>> participants;
        for (int i = 0; i < count; ++i) {
            auto participant = std::make_shared<model::Participant>(
                makeContact(3000 + i, "Reader " + std::to_string(i)), false, true);
            participant->lastAckActivityTime = 1000 - i; // reader 0 is the newest
            participants.push_back(participant);
        }
        room->setParticipants(participants);
        return withView<std::string>([&](auto& v) { return v.getReadersDiv(room->getConversationId()); });
    };
    const auto count = [](const std::string& html, const std::string& what) {
        size_t n = 0;
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    const std::string ten = readersOf(10);
    EXPECT_EQ(count(ten, "readerTypingContainer"), 10u);
    EXPECT_EQ(ten.find("readReceiptExtraReaders"), std::string::npos);

    const std::string eleven = readersOf(11);
    EXPECT_NE(eleven.find(">+1</span>"), std::string::npos);
    EXPECT_NE(eleven.find("data-teliqtt=\"Reader 10\n\""), std::string::npos);

    const std::string many = readersOf(41);
    EXPECT_EQ(count(many, "readerTypingContainer"), 10u);
    EXPECT_NE(many.find(">+31</span>"), std::string::npos);
    EXPECT_NE(many.find("Reader 39\n+1\""), std::string::npos);
    EXPECT_EQ(many.find("Reader 40"), std::string::npos);
    EXPECT_NE(many.find("participantid=\"PID-" + guidOf(3000).toTeliqString() + "\""), std::string::npos);

    // Typing shows the indicator; presence only while visualised.
    room->getParticipants()[0]->isTyping = true;
    mCore->presence->presences[guidOf(3000)] = model::Presence{guidOf(3000), model::PresenceActive};
    const std::string typing
        = withView<std::string>([&](auto& v) { return v.getReadersDiv(room->getConversationId()); });
    EXPECT_NE(typing.find("readerTypingContainer typing"), std::string::npos);
    EXPECT_NE(typing.find("istyping.gif"), std::string::npos);
    EXPECT_NE(typing.find("data-teliq-presence=\"active\""), std::string::npos);
    mCore->presence->visualisation = false;
    const std::string plain
        = withView<std::string>([&](auto& v) { return v.getReadersDiv(room->getConversationId()); });
    EXPECT_EQ(plain.find("data-teliq-presence=\"active\""), std::string::npos);

    EXPECT_EQ(withView<std::string>([&](auto& v) { return v.getReadersDiv(guidOf(6060)); }), "");
}

TEST_F(ConversationHtmlViewLoadingTest, ExternalPeopleAreAnnouncedOnlyWhenKnownAndNotExpressive)
{
    auto room = addRoom(70, 1);
    auto outsider = makeContact(7001, "Outsider", model::Contact::USER, "o@elsewhere.example", true);
    auto participant = std::make_shared<model::Participant>(outsider, false, false);
    room->setParticipants({participant});
    const auto notice = [&] {
        mBrowser->log.clear();
        withView<int>([&](auto& v) {
            v.updateExternalParicipantsList(room->getConversationId());
            return 0;
        });
        return mBrowser->log.named("updateExternalParicipantsList").at(0).arg(0);
    };
    EXPECT_EQ(notice(), "true");
    mCore->rooms->expressive = true;
    EXPECT_EQ(notice(), "false");
    mCore->rooms->expressive = false;
    outsider->isNotFound = true;
    EXPECT_EQ(notice(), "false");
}

TEST_F(ConversationHtmlViewLoadingTest, AvatarsOncePerPersonPreviewsForEveryFileAndEventsWithoutOrganizer)
{
    auto room = addRoom(80, 0);
    auto fromMe = makeMessage(model::NormalMessage, 8001, "mine", mSelf, 1700000000000);
    auto withFiles = makeMessage(model::NormalMessage, 8002, "files", mAnn, 1700000060000);
    model::SharedContent file;
    file.displayName = "a.png";
    withFiles->sharedContents = std::vector<model::SharedContent>{file, file, file};
    // A meeting card whose organizer is unknown still renders.
    auto orphanEvent
        = makeMessage(model::EventScheduled, 8003, "", mAnn, 1700000120000, view_test::makeEvent("Planning", nullptr));
    auto ownEvent
        = makeMessage(model::EventScheduled, 8004, "", mAnn, 1700000180000, view_test::makeEvent("Review", mSelf));
    room->setMessages({fromMe, withFiles, orphanEvent, ownEvent});

    load(room->getConversationId());
    const auto page = mBrowser->log.named("loadConversation").at(0).arg(1);
    EXPECT_NE(page.find("Planning"), std::string::npos);

    std::vector<std::string> avatars;
    for (const auto& call : mBrowser->log.named("updateAvatar"))
        avatars.push_back(call.arg(0));
    // The user is drawn only as an event's organizer; Ann once.
    EXPECT_EQ(avatars, (std::vector<std::string>{guidOf(1).toTeliqString(), guidOf(2).toTeliqString()}));
    const auto previews = mBrowser->log.named("updateThumbnailImage");
    ASSERT_EQ(previews.size(), 3u);
    for (size_t i = 0; i < previews.size(); ++i)
        EXPECT_EQ(previews[i].arg(3), std::to_string(i));
}

} // namespace
