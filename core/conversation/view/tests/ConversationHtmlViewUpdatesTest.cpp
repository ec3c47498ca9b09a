// The view's change handlers against a room whose window the page shows:
// changed messages redrawn by kind, a provisional message taking its server
// id, the missing-messages indicator of the room shown only, thumbnails,
// readers and presence, file transfer states, and the room-switch timing.
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace view_test;

namespace {

constexpr int64_t kStart = 1699990000000;

struct HtmlViewUpdates : ::testing::Test {
    ViewWorld world;
    std::shared_ptr<model::Conversation> room;
    std::shared_ptr<ConvContext> context;

    void SetUp() override
    {
        room = world.addRoom(50, 30); // the page shows 1010 to 1029
        world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(50), world.idsOf(room)); });
        context = world.manager->getConvContext(guidOf(50));
    }
    std::string idText(int n) { return guidOf(n).toTeliqString(); }
    std::shared_ptr<model::Message> message(int n) { return room->getMessage(guidOf(n)); }
};

} // namespace

TEST_F(HtmlViewUpdates, ChangedMessagesInViewAreRedrawnByKind)
{
    message(1012)->messageType = model::TombStone;
    message(1012)->isSendFailed = true;
    message(1013)->messageType = model::TombStone;
    message(1014)->messageType = model::NoMoreMessages;
    message(1015)->sharedContents = std::vector<model::SharedContent>{makeFile(3100, "notes.txt", 10)};
    message(1016)->text = "edited";
    auto messages = room->getMessages();
    messages.erase(messages.begin() + 17); // 1017 is gone from the room
    room->setMessages(messages);

    auto calls = world.call([&](ConversationHtmlView& v) {
        v.onMessagesChanged(guidOf(50),
            {guidOf(1005), guidOf(1012), guidOf(1013), guidOf(1014), guidOf(1015), guidOf(1016), guidOf(1017)});
    });
    const auto avatars = withPrefix(calls, "setAvatarFor(");
    ASSERT_EQ(avatars.size(), 1u) << "the one sender's avatar, once for all its changed messages";
    EXPECT_EQ(avatars[0].rfind("setAvatarFor('" + idText(2) + "',", 0), 0u);
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                    [](const std::string& call) { return call.rfind("setAvatarFor(", 0) == 0; }),
        calls.end());
    ASSERT_EQ(calls.size(), 5u) << "1005 is not in view, 1017 no longer in the room";
    EXPECT_EQ(calls[0], "removeMessage('" + idText(1012) + "');");
    EXPECT_EQ(calls[1].rfind("tombstoneMessage('" + idText(1013) + "', '", 0), 0u);
    EXPECT_EQ(calls[2].rfind("deleteMessageForRetention('" + idText(1014) + "', '", 0), 0u);
    EXPECT_EQ(calls[3].rfind("replaceMessageDiv('" + idText(1015) + "', '", 0), 0u);
    EXPECT_NE(calls[3].find("teliqMessageGroup"), std::string::npos) << "a message with files is redrawn as a group";
    EXPECT_EQ(calls[4].rfind("replaceMessageDiv('" + idText(1016) + "', '", 0), 0u);
    EXPECT_EQ(calls[4].find("teliqMessageGroup"), std::string::npos) << "a plain message as itself";
    EXPECT_NE(calls[4].find("edited"), std::string::npos);

    EXPECT_TRUE(world.call([&](ConversationHtmlView& v) { v.onMessagesChanged(guidOf(51), {guidOf(1012)}); }).empty())
        << "an unknown room changes nothing";
}

TEST_F(HtmlViewUpdates, AProvisionalMessageTakesItsServerIdInPlace)
{
    auto provisional = makeMessage(model::NormalMessage, 2000, "sent", world.self, kStart + 40 * ViewWorld::kStep);
    provisional->isPendingSend = true;
    world.appendMessages(room, {provisional});
    world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(50), {guidOf(2000)}); });
    ASSERT_EQ(context->allMessageIds.back(), guidOf(2000));

    // The service swaps the confirmed copy in.
    auto confirmed = makeMessage(model::NormalMessage, 2001, "sent", world.self, kStart + 40 * ViewWorld::kStep);
    auto messages = room->getMessages();
    messages.back() = confirmed;
    room->setMessages(messages);

    const auto calls
        = world.call([&](ConversationHtmlView& v) { v.onMessageIdChanged(guidOf(50), guidOf(2001), guidOf(2000)); });
    EXPECT_EQ(context->allMessageIds.back(), guidOf(2001));
    EXPECT_EQ(std::count(context->allMessageIds.begin(), context->allMessageIds.end(), guidOf(2000)), 0);
    const auto updated = withPrefix(calls, "messageManager.updateMessage(");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].rfind("messageManager.updateMessage('" + idText(50) + "', '" + idText(2000) + "', '"
                      + idText(2001) + "', '', '",
                  0),
        0u)
        << "the newest message has no next id";
    EXPECT_NE(updated[0].find("teliqMessageGroup"), std::string::npos);
    EXPECT_NE(updated[0].find(", true);"), std::string::npos) << "it forms its group alone";

    const auto before = context->allMessageIds;
    EXPECT_TRUE(
        world.call([&](ConversationHtmlView& v) { v.onMessageIdChanged(guidOf(50), guidOf(2999), guidOf(2001)); })
            .empty());
    EXPECT_EQ(context->allMessageIds, before) << "an unknown new id leaves the window alone";
}

TEST_F(HtmlViewUpdates, TheMissingMessagesIndicatorFollowsOnlyTheRoomShown)
{
    world.addRoom(52, 3);
    auto calls = world.call([&](ConversationHtmlView& v) { v.onMissingMessagesChanged(guidOf(50), true); });
    EXPECT_TRUE(calls.empty()) << "no room shown yet";
    world.manager->setDisplayedConversationId(guidOf(50));
    calls = world.call([&](ConversationHtmlView& v) {
        v.onMissingMessagesChanged(guidOf(52), true);
        v.onMissingMessagesChanged(guidOf(50), true);
        v.onMissingMessagesChanged(guidOf(52), false);
    });
    EXPECT_EQ(
        calls, std::vector<std::string>{"messageManager.showFetchingMissingMessages(true, 'Fetching Messages...');"});
}

TEST_F(HtmlViewUpdates, ThumbnailsReadersAndPresence)
{
    auto withThumbnail = makeFile(3200, "a.png", 10);
    withThumbnail.thumbnail = std::make_shared<model::ContentThumbnail>();
    withThumbnail.thumbnail->remoteUrl = "https://files.example/thumb";
    auto withoutAddress = makeFile(3201, "b.png", 10);
    withoutAddress.thumbnail = std::make_shared<model::ContentThumbnail>();
    message(1020)->sharedContents
        = std::vector<model::SharedContent>{withThumbnail, withoutAddress, makeFile(3202, "c.png", 10)};
    message(1021)->messageType = model::TombStone;
    message(1021)->sharedContents = std::vector<model::SharedContent>{withThumbnail};

    auto calls = world.call([&](ConversationHtmlView& v) {
        for (uint32_t i = 0; i < 4; ++i) {
            v.onThumbnailDownloadFailed(guidOf(50), guidOf(1020), i);
        }
        v.onThumbnailDownloadFailed(guidOf(50), guidOf(1021), 0);
        v.onThumbnailDownloadFailed(guidOf(59), guidOf(1020), 0);
        v.onThumbnailDownloadFailed(guidOf(50), guidOf(1022), 0);
    });
    EXPECT_EQ(calls, std::vector<std::string>{"displayThumbnailDownloadError('" + idText(3200) + "');"});

    world.imageUtils->thumbnails[{guidOf(1020), 2}] = "data:image/png;base64,QQ==";
    calls = world.call([&](ConversationHtmlView& v) { v.onThumbnailChanged(guidOf(50), guidOf(1020), 2); });
    EXPECT_EQ(calls,
        std::vector<std::string>{"setThumbnailFor('" + idText(3202) + "','" + idText(50) + "','" + idText(1020)
            + "','2', 'data:image/png;base64,QQ==');"});

    calls = world.call([&](ConversationHtmlView& v) { v.onReadersChanged(guidOf(59)); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "teliqUpdateReaders('');") << "the row is sent first, even for a room that is gone";

    calls = world.call([&](ConversationHtmlView& v) { v.onUpdatePresence(guidOf(50), {}); });
    EXPECT_EQ(calls, std::vector<std::string>{"teliqUpdatePresence('" + idText(50) + "',{});"});
}

TEST_F(HtmlViewUpdates, FileTransferStatesMarkTheSharedFile)
{
    message(1020)->sharedContents
        = std::vector<model::SharedContent>{makeFile(3300, "a.pdf", 10), makeFile(3301, "b.pdf", 10)};
    const std::string share = "[class~=\"teliqShare\"][messageId=\"" + idText(1020) + "\"][contentIndex=\"";
    auto calls = world.call([&](ConversationHtmlView& v) {
        v.onDownloadProgress(guidOf(50), guidOf(1020), 1, 37);
        v.onDownloadComplete(guidOf(50), guidOf(1020), 2, "b.pdf");
        v.onDownloadComplete(guidOf(50), guidOf(1020), -1, "b.pdf");
        v.onDownloadFailed(guidOf(50), guidOf(1020), 0, 404);
        v.onDownloadComplete(guidOf(50), guidOf(1020), 1, "b.pdf");
        v.onUploadProgress(guidOf(50), guidOf(1020), 7, 55);
        v.onDownloadProgress(guidOf(50), guidOf(4040), 0, 10);
        v.onUploadProgress(guidOf(59), guidOf(1020), 0, 10);
    });
    const std::vector<std::string> expected = {
        "teliqDocument.setInnerHtml('" + share + "1\"] [class~=\"teliqDownloadProgress\"]', '37%');",
        "teliqDocument.updateDownloadState('" + share + "1\"]', 'teliqDownloadStateInProgress');",
        "teliqDocument.updateDownloadState('" + share + "0\"]', 'teliqDownloadStateFailed');",
        "teliqDocument.updateDownloadState('" + share + "1\"]', 'teliqDownloadStateComplete');",
        "teliqDocument.updateUploadProgress('" + share + "7\"]', 55);",
    };
    EXPECT_EQ(calls, expected);
}

TEST(SwitchTelemetry, OnlyTheMatchingCompletionSendsAndAReplacedSwitchLeavesNothingOpen)
{
    ViewWorld world;
    auto& telemetry = *world.core->telemetry;
    world.switchTelemetry->start(guidOf(60));
    world.switchTelemetry->start(guidOf(61));
    EXPECT_TRUE(telemetry.records.empty()) << "nothing reaches telemetry before the page reports";
    EXPECT_FALSE(world.switchTelemetry->complete(guidOf(60), {1, 2, 3, 4, 5})) << "the replaced switch is gone";
    EXPECT_EQ(world.switchTelemetry->state(), 1);
    EXPECT_TRUE(world.switchTelemetry->complete(guidOf(61), {120, 20, 3, 600, 800}));
    EXPECT_EQ(world.switchTelemetry->state(), 0);
    EXPECT_FALSE(world.switchTelemetry->complete(guidOf(61), {1, 1, 1, 1, 1})) << "a second completion";
    ASSERT_EQ(telemetry.records.size(), 1u);
    const auto& record = telemetry.records[0];
    EXPECT_EQ(record.name, "conversation_switching_performance_record");
    EXPECT_EQ(record.eventType, "conversation_switching_performance");
    EXPECT_TRUE(record.submitted);
    const std::vector<model::TelemetryEventNode::Field> fields = {
        {"conversation_id", guidOf(61).toTeliqString()},
        {"javascript_loadtime_ms", 120},
        {"message_count", 20},
        {"shared_content_count", 3},
        {"message_area_height", 600},
        {"client_height", 800},
    };
    EXPECT_EQ(record.node->fields(), fields);
}
