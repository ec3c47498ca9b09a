#include "core/conversation/view/MessageBuilder.h"
#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/model/Team.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>

using namespace view_test;

namespace {

class BuilderTest : public ::testing::Test {
protected:
    BuilderTest()
    {
        mLoader->addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
        mLoader->today = kNow;
        mFramework->contacts->selfId = mSelf->getId();
        mFramework->contacts->contacts[mSelf->getId()] = mSelf;
        mRoom->setParticipants({std::make_shared<model::Participant>(mSelf, false, false),
            std::make_shared<model::Participant>(mAna, false, false)});
        mRoom->isTitleDecrypted = true;
    }

    MessageBuilder builder() const
    {
        return MessageBuilder(std::shared_ptr<ICoreFramework>(mFramework), mLoader, std::string());
    }

    std::shared_ptr<model::Message> withFiles(
        std::shared_ptr<model::Message> message, std::vector<model::SharedContent> contents) const
    {
        message->sharedContents = std::move(contents);
        return message;
    }

    static model::SharedContent file(const std::string& name, int64_t size, model::ContentType type = model::File,
        std::shared_ptr<model::ContentThumbnail> thumbnail = nullptr)
    {
        model::SharedContent content;
        content.type = type;
        content.contentId = guidOf(500);
        content.displayName = name;
        content.size = size;
        content.thumbnail = std::move(thumbnail);
        return content;
    }

    static std::shared_ptr<model::ContentThumbnail> thumb(int32_t width, int32_t height, const std::string& url = "u")
    {
        return std::make_shared<model::ContentThumbnail>(url, "", nullptr, width, height, true);
    }

    static std::string value(const MessageBuilder::KeyValues& values, const std::string& name)
    {
        for (const auto& [key, text] : values) {
            if (key == name) {
                return text;
            }
        }
        return "<none>";
    }

    static constexpr int64_t kNow = 1700000000000; // 2023-11-14 22:13:20 UTC
    ScopedTimeZone mZone{"UTC"};
    std::shared_ptr<EnglishResourceLoader> mLoader = std::make_shared<EnglishResourceLoader>();
    std::shared_ptr<FakeCoreFramework> mFramework = std::make_shared<FakeCoreFramework>();
    std::shared_ptr<model::Contact> mSelf = makeContact(1, "Me Myself");
    std::shared_ptr<model::Contact> mAna = makeContact(2, "Ana Lee", model::Contact::USER, "ana@corp.example");
    std::shared_ptr<model::Conversation> mRoom = std::make_shared<model::Conversation>(guidOf(100));
};

// --- Shared files -----------------------------------------------------------

TEST_F(BuilderTest, SizeTexts)
{
    const std::vector<std::pair<int64_t, std::string>> cases = {{0, "0 Bytes"}, {1023, "1023 Bytes"}, {1024, "1 KB"},
        {1048575, "1023 KB"}, {1048576, "1.0 MB"}, {1610612736, "1.5 GB"}};
    const auto b = builder();
    for (const auto& [size, expected] : cases) {
        auto message = withFiles(makeMessage(model::NormalMessage, 1, "", mAna, kNow), {file("a.bin", size)});
        EXPECT_EQ(value(b.getSharedContentMarkers({}, message, 0), "fileSize"), expected) << size;
    }
}

TEST_F(BuilderTest, ThumbnailGeometry)
{
    struct Case {
        std::shared_ptr<model::ContentThumbnail> thumbnail;
        std::string width, height, heightplus2, toppx;
        bool hasId;
    };
    const std::vector<Case> cases = {{thumb(640, 480), "320", "240", "242", "100", true},
        {thumb(100, 20), "100", "20", "60", "10", true}, {thumb(1000, 3), "320", "0", "60", "10", true},
        {thumb(0, 480), "0", "0", "60", "10", true}, {nullptr, "0", "0", "0", "0", false}};
    const auto b = builder();
    for (const auto& c : cases) {
        auto message = withFiles(makeMessage(model::NormalMessage, 1, "", mAna, kNow),
            {file("p.png", 10, model::ImageContent, c.thumbnail)});
        const auto markers = b.getSharedContentMarkers({}, message, 0);
        EXPECT_EQ(value(markers, "width"), c.width);
        EXPECT_EQ(value(markers, "height"), c.height);
        EXPECT_EQ(value(markers, "heightplus2"), c.heightplus2);
        EXPECT_EQ(value(markers, "toppx"), c.toppx);
        EXPECT_EQ(value(markers, "id"), c.hasId ? guidOf(500).toTeliqString() : "");
    }
}

TEST_F(BuilderTest, DownloadStatesAndProvisionalTiles)
{
    const auto b = builder();
    // By the model's names, so the record's values and the page's words agree.
    const std::vector<std::pair<model::DownloadState, std::string>> states
        = {{model::NotDownloaded, "teliqDownloadStateNotStarted"}, {model::Downloading, "teliqDownloadStateInProgress"},
            {model::DownloadPaused, "teliqDownloadStatePaused"}, {model::Downloaded, "teliqDownloadStateComplete"},
            {model::DownloadFailed, "teliqDownloadStateFailed"},
            {static_cast<model::DownloadState>(7), "teliqDownloadStateNotStarted"}};
    for (const auto& [state, word] : states) {
        auto content = file("a.txt", 5);
        content.downloadState = state;
        auto message = withFiles(makeMessage(model::NormalMessage, 1, "", mAna, kNow), {content});
        EXPECT_EQ(value(b.getSharedContentMarkers({}, message, 0), "teliqDownloadState"), word);
    }
    auto staged = withFiles(makeMessage(model::NormalMessage, 1, "", mSelf, kNow), {file("a.txt", 5)});
    staged->isStaged = true;
    EXPECT_NE(b.getSharedContentDiv({}, staged, 0).find("<h4 class=\"teliqShareName\">a.txt</h4>"), std::string::npos);
    EXPECT_EQ(b.getSharedContentDiv({}, staged, 0).find("onclick"), std::string::npos);
}

TEST_F(BuilderTest, TilesOfTheFirstMessage)
{
    const auto b = builder();
    struct Case {
        std::string what;
        model::SharedContent content;
        std::string expectedClass; // empty: no tile
    };
    const std::vector<Case> cases = {
        {"image 1440", file("p.png", 1, model::ImageContent, thumb(1440, 1440)), "previewImage"},
        {"image 1441", file("p.png", 1, model::ImageContent, thumb(1441, 10)), "teliqFileShare"},
        {"image without thumbnail", file("p.png", 1, model::ImageContent), ""},
        {"whiteboard without thumbnail text", file("b.wb", 1, model::ActionableContent, thumb(10, 10, "")), ""},
        {"whiteboard with thumbnail", file("b.wb", 1, model::ActionableContent, thumb(10, 10)), "previewImage"},
        {"file without thumbnail", file("a.txt", 1), "teliqFileShare"},
        {"sticker", file("s", 1, model::Sticky), "sticky"},
    };
    for (const auto& c : cases) {
        auto message = withFiles(makeMessage(model::NormalMessage, 1, "", mAna, kNow), {c.content});
        const std::string html = b.getMessageGroupDiv(mRoom, {message}, {});
        const auto start = html.find("<div class=\"teliqShares \">") + 26;
        const std::string tiles
            = html.substr(start, html.find("</div>\n            <div class=\"messageTextContainer") - start);
        if (c.expectedClass.empty()) {
            EXPECT_EQ(tiles, "") << c.what;
        } else {
            EXPECT_NE(tiles.find(c.expectedClass), std::string::npos) << c.what << ": " << tiles;
        }
    }
    // Indexes follow the list, also past a content without a tile.
    auto several = withFiles(makeMessage(model::NormalMessage, 2, "", mAna, kNow),
        {file("p.png", 1, model::ImageContent), file("a.txt", 1), file("b.txt", 1)});
    const std::string html = b.getMessageGroupDiv(mRoom, {several}, {});
    EXPECT_NE(html.find("contentIndex=\"1\""), std::string::npos);
    EXPECT_NE(html.find("contentIndex=\"2\""), std::string::npos);
    EXPECT_EQ(html.find("contentIndex=\"0\""), std::string::npos);
}

// --- Messages ---------------------------------------------------------------

TEST_F(BuilderTest, MessageKinds)
{
    const auto b = builder();
    auto failedStaged = makeMessage(model::NormalMessage, 1, "<p>hi</p>", mSelf, kNow);
    failedStaged->isStaged = true;
    failedStaged->isSendFailed = true;
    EXPECT_NE(b.getMessageDiv(mRoom, failedStaged, {}).find("Failed to send. Click to retry."), std::string::npos);
    EXPECT_NE(b.getMessageDiv(mRoom, failedStaged, {}).find("teliqBase.deleteMessage"), std::string::npos);

    auto failedTomb = makeMessage(model::TombStone, 2, "", mSelf, kNow, mSelf);
    failedTomb->isSendFailed = true;
    EXPECT_EQ(b.getMessageDiv(mRoom, failedTomb, {}), "");
    auto failedEnd = makeMessage(model::NoMoreMessages, 3, "", mSelf, kNow);
    failedEnd->isSendFailed = true;
    EXPECT_NE(b.getMessageDiv(mRoom, failedEnd, {}).find("display:none\"><span></span>"), std::string::npos);

    auto decrypting = makeMessage(model::NormalMessage, 4, "secret", mAna, kNow);
    decrypting->decryptionState = 1;
    EXPECT_NE(b.getMessageDiv(mRoom, decrypting, {}).find("<i>Decrypting content</i>"), std::string::npos);
    decrypting->decryptionState = 3;
    EXPECT_NE(b.getMessageDiv(mRoom, decrypting, {}).find("<i>Failed to decrypt content</i>"), std::string::npos);

    auto updatedZero = makeMessage(model::EventUpdated, 5, "0", mAna, kNow, makeEvent("Standup", mAna));
    EXPECT_EQ(b.getMessageDiv(mRoom, updatedZero, {}), "");
    auto updatedOne = makeMessage(model::EventUpdated, 6, "1", mAna, kNow, makeEvent("Standup", mAna));
    EXPECT_NE(b.getMessageDiv(mRoom, updatedOne, {}).find("informationMessage"), std::string::npos);
    EXPECT_EQ(b.getMessageDiv(mRoom, makeMessage(model::EventScheduled, 7, "", mAna, kNow), {}), "");

    auto device = makeContact(9, "Room Kit", model::Contact::ORRANDEL_DEVICE);
    EXPECT_EQ(b.getMessageDiv(mRoom, makeMessage(model::ParticipantAddedMessage, 8, "", mAna, kNow, device), {}), "");
    for (auto type : {model::UnknownMessage, model::Empty, model::MessageType(42)}) {
        EXPECT_EQ(b.getMessageDiv(mRoom, makeMessage(type, 10, "x", mAna, kNow), {}), "");
    }

    auto created = makeMessage(model::RoomCreated, 11, "", mAna, kNow);
    EXPECT_NE(b.getMessageDiv(mRoom, created, {}).find("display:block"), std::string::npos);
    mRoom->isOneOnOne = true;
    EXPECT_NE(b.getMessageDiv(mRoom, created, {}).find("display:none"), std::string::npos);
}

TEST_F(BuilderTest, ActionsAndHighlight)
{
    const auto b = builder();
    auto mine = makeMessage(model::NormalMessage, 1, "a", mSelf, kNow);
    auto theirs = makeMessage(model::NormalMessage, 2, "b", mAna, kNow);
    EXPECT_NE(b.getMessageDiv(mRoom, mine, {}).find("teliqDeleteMessage"), std::string::npos);
    EXPECT_NE(b.getMessageDiv(mRoom, theirs, {}).find("<div class=\"actionContainer\"></div>"), std::string::npos);
    EXPECT_NE(
        b.getMessageDiv(mRoom, theirs, guidOf(2)).find("teliqMessage searchHighlight hasAction"), std::string::npos);
    EXPECT_NE(b.getMessageDiv(mRoom, mine, guidOf(2)).find("teliqMessage  hasAction"), std::string::npos);

    mRoom->getParticipant(mSelf->getId())->isModerator = true;
    EXPECT_NE(b.getMessageDiv(mRoom, theirs, {}).find("teliqDeleteMessage"), std::string::npos);

    mFramework->conversations->flags = true;
    theirs->isFlagged = true;
    const std::string flagged = b.getMessageDiv(mRoom, theirs, {});
    EXPECT_NE(flagged.find("data-teliqtt=\"Unflag\""), std::string::npos);
    EXPECT_NE(flagged.find("teliqDeleteMessage"), std::string::npos);
    theirs->isFlagged = false;
    EXPECT_NE(b.getMessageDiv(mRoom, theirs, {}).find("data-teliqtt=\"Flag for follow-up\""), std::string::npos);
}

TEST_F(BuilderTest, ScheduledEventCard)
{
    const auto b = builder();
    auto event = makeEvent("Plan <b>", mAna, false);
    const std::string html = b.getMessageDiv(mRoom, makeMessage(model::EventScheduled, 1, "", mAna, kNow, event), {});
    EXPECT_NE(html.find("jumpToMeeting('meeting-1','1700000000000')"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"scheduledEventTitle\">Decrypting content</p>"), std::string::npos);
    EXPECT_NE(html.find(">Decrypting content</span></div>"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"scheduledEventTime\">22:13 - 23:13</p>"), std::string::npos);
    EXPECT_NE(html.find("participantid=\"PID-" + mAna->getId().toTeliqString() + "\""), std::string::npos);
}

TEST_F(BuilderTest, ValuesFromTheServerInScriptCallsMustBeIds)
{
    const auto b = builder();
    auto teamRoom = makeMessage(model::TeamRoomCreated, 1, "Design", mAna, kNow);
    teamRoom->auxInfo = "x');alert(1);('";
    EXPECT_NE(b.getMessageDiv(mRoom, teamRoom, {}).find("goToRoom('')"), std::string::npos);
    teamRoom->auxInfo = guidOf(77).toTeliqString();
    EXPECT_NE(
        b.getMessageDiv(mRoom, teamRoom, {}).find("goToRoom('" + guidOf(77).toTeliqString() + "')"), std::string::npos);

    auto event = std::make_shared<model::ScheduledEvent>(
        guidOf(1), "m1','0');evil('", "T", 5, 6, false, mAna, "", 0, false, true, "");
    const std::string html = b.getMessageDiv(mRoom, makeMessage(model::EventScheduled, 2, "", mAna, kNow, event), {});
    EXPECT_NE(html.find("jumpToMeeting('','5')"), std::string::npos);
}

TEST_F(BuilderTest, MessageContentIsAlwaysCleanedOrEscaped)
{
    const auto b = builder();
    const std::string hostile = "<p>ok<img src=x onerror=alert(1)><script>alert(2)</script></p>";
    for (int kind = 0; kind < 3; ++kind) {
        auto message = makeMessage(model::NormalMessage, 1, hostile, mSelf, kNow);
        message->isStaged = kind == 1;
        message->isSendFailed = kind == 2;
        const std::string html = b.getMessageDiv(mRoom, message, {});
        EXPECT_NE(html.find("<p>ok</p>"), std::string::npos) << kind << html;
        EXPECT_EQ(html.find("onerror"), std::string::npos) << kind;
        EXPECT_EQ(html.find("script"), std::string::npos) << kind;
    }
    auto plain = makeMessage(model::NormalMessage, 2, "a <b> & c", mAna, kNow);
    plain->textFormat = model::PlainText;
    EXPECT_NE(b.getMessageDiv(mRoom, plain, {}).find("a &lt;b&gt; &amp; c"), std::string::npos);
}

// --- Groups and separators --------------------------------------------------

TEST_F(BuilderTest, GroupHeaders)
{
    const auto b = builder();
    const std::string own = b.getMessageGroupDiv(mRoom, {makeMessage(model::NormalMessage, 1, "a", mSelf, kNow)}, {});
    EXPECT_NE(own.find("class=\"teliqAvatar me\""), std::string::npos);
    EXPECT_NE(own.find("actorDisplayName me\">You</span><span class=\"externalDomain\"></span>"), std::string::npos);

    auto external = makeContact(3, "Ext Person", model::Contact::USER, "a@b@partner.example", true);
    const std::string ext
        = b.getMessageGroupDiv(mRoom, {makeMessage(model::NormalMessage, 2, "a", external, kNow)}, {});
    EXPECT_NE(ext.find("<span class=\"externalDomain\">@partner.example</span>"), std::string::npos);
    EXPECT_NE(ext.find("data-object-type=\"person\""), std::string::npos);
    EXPECT_NE(ext.find("participantid=\"PID-" + external->getId().toTeliqString() + "\""), std::string::npos);
    const std::string internal
        = b.getMessageGroupDiv(mRoom, {makeMessage(model::NormalMessage, 3, "a", mAna, kNow)}, {});
    EXPECT_NE(internal.find("<span class=\"externalDomain\"></span>"), std::string::npos);

    auto provider = makeContact(4, "Bot", model::Contact::PROVIDER, "bot@vendor.example", true);
    const std::string forExternal
        = b.getMessageGroupDiv(mRoom, {makeMessage(model::NormalMessage, 4, "a", provider, kNow, external)}, {});
    EXPECT_NE(forExternal.find("@partner.example"), std::string::npos);
    EXPECT_NE(forExternal.find("data-object-type=\"provider\""), std::string::npos);

    const std::string systemLine
        = b.getMessageGroupDiv(mRoom, {makeMessage(model::RoomCreated, 5, "", mAna, kNow)}, {});
    EXPECT_EQ(systemLine.rfind("<div class=\"teliqMessage informationMessage RoomCreated\"", 0), 0u);

    auto cancelled = makeMessage(model::EventScheduled, 6, "", mAna, kNow, makeEvent("S", mAna, true, true));
    EXPECT_NE(b.getMessageGroupDiv(mRoom, {cancelled}, {}).find("teliqMessageGroup cancelledEvent"), std::string::npos);
    EXPECT_EQ(b.getMessageGroupDiv(mRoom, {}, {}), "");
}

TEST_F(BuilderTest, GroupShowsFirstMessagesTimeAndPresence)
{
    mFramework->presence->presences[mAna->getId()] = {mAna->getId(), model::PresenceDoNotDisturb};
    const auto b = builder();
    const std::string html = b.getMessageGroupDiv(mRoom,
        {makeMessage(model::NormalMessage, 1, "a", mAna, kNow),
            makeMessage(model::NormalMessage, 2, "b", mAna, kNow + 50000)},
        {});
    EXPECT_NE(html.find("<span class=\"messageTime\">Nov 14, 2023 22:13</span>"), std::string::npos);
    EXPECT_NE(html.find("data-teliq-presence=\"dnd\""), std::string::npos);
    mFramework->presence->visualisation = false;
    EXPECT_NE(builder()
                  .getMessageGroupDiv(mRoom, {makeMessage(model::NormalMessage, 1, "a", mAna, kNow)}, {})
                  .find("data-teliq-presence=\"\""),
        std::string::npos);
}

TEST_F(BuilderTest, DateSeparatorsAcrossLocalMidnight)
{
    // 2023-11-14 23:30 UTC and 2023-11-15 00:30 UTC: two days in UTC, one
    // day (15th) in Tokyo.
    const int64_t beforeMidnight = 1700004600000;
    const int64_t afterMidnight = 1700008200000;
    auto earlier = makeMessage(model::NormalMessage, 1, "", mAna, beforeMidnight);
    auto later = makeMessage(model::NormalMessage, 2, "", mAna, afterMidnight);
    {
        ScopedTimeZone zone("UTC");
        mLoader->today = afterMidnight;
        EXPECT_EQ(builder().getDateTimeSeparator(earlier, later),
            "<div class=\"dateTimeSeparator\"><span>Today</span></div>");
        EXPECT_EQ(builder().getDateTimeSeparator(later, earlier), "");
        EXPECT_EQ(builder().getDateTimeSeparator(earlier, earlier), "");
        EXPECT_EQ(builder().getDateTimeSeparator(nullptr, later), "");
    }
    {
        ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(builder().getDateTimeSeparator(earlier, later), "");
    }
    {
        // 2023-11-14 18:30 and 19:30 in New York: one day; add a message of
        // the 15th in New York.
        ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(builder().getDateTimeSeparator(earlier, later), "");
        auto nextDay = makeMessage(model::NormalMessage, 3, "", mAna, afterMidnight + 6 * 3600000);
        mLoader->today = kNow + 10 * 86400000;
        EXPECT_EQ(builder().getDateTimeSeparator(later, nextDay),
            "<div class=\"dateTimeSeparator\"><span>Wed, Nov 15, 2023</span></div>");
    }
}

// --- Hostile values ---------------------------------------------------------

// The element and attribute names of a fragment in document order, after
// closing the void elements the templates leave open.
struct Parsed {
    bool ok = false;
    std::vector<std::string> structure;
    std::vector<std::string> texts;
};

Parsed parse(const std::string& html)
{
    // Values inside are escaped, so the first ">" after "<img" ends the tag.
    std::string xml = "<root>";
    std::size_t position = 0;
    for (auto open = html.find("<img"); open != std::string::npos; open = html.find("<img", position)) {
        const auto close = html.find('>', open);
        xml.append(html, position, close - position);
        xml += html[close - 1] == '/' ? ">" : "/>";
        position = close + 1;
    }
    xml.append(html, position);
    xml += "</root>";
    pugi::xml_document doc;
    Parsed parsed;
    parsed.ok = doc.load_buffer(xml.data(), xml.size(), pugi::parse_escapes | pugi::parse_ws_pcdata);
    struct Walker : pugi::xml_tree_walker {
        Parsed* out;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_element) {
                out->structure.push_back(node.name());
                for (auto attribute : node.attributes()) {
                    out->structure.push_back(std::string("@") + attribute.name());
                    out->texts.push_back(attribute.value());
                }
            } else if (node.type() == pugi::node_pcdata) {
                out->texts.push_back(node.value());
            } else {
                out->structure.push_back("?");
            }
            return true;
        }
    } walker;
    walker.out = &parsed;
    doc.traverse(walker);
    return parsed;
}

TEST_F(BuilderTest, HostileValuesComeBackAsTextThroughEveryTemplate)
{
    const std::vector<std::string> hostile = {"\"><script>alert(1)</script>", "' onmouseover='x' a='",
        "a & b &amp; c < d > e", "{{1}} {{displayName}} {{via}} {{0}}", "line\nbreak\r\nend", "sep\xE2\x80\xA8x",
        std::string(100000, 'N') + "<&>"};

    // Every fragment the builder fills, with `text` in each user text it shows.
    const auto render = [&](const std::string& text) {
        const auto b = builder();
        auto person = makeContact(20, text, model::Contact::USER, "x@" + text, true);
        auto event = std::make_shared<model::ScheduledEvent>(
            guidOf(2), "m1", text, kNow, kNow + 3600000, true, person, text, 0, false, true, "");
        auto images = withFiles(makeMessage(model::NormalMessage, 1, "", person, kNow),
            {file(text, 2048), file(text, 10, model::ImageContent, thumb(640, 480))});
        auto stagedImages = withFiles(makeMessage(model::NormalMessage, 2, "", mSelf, kNow),
            {file(text, 2048), file(text, 10, model::ImageContent, thumb(640, 480))});
        stagedImages->isStaged = true;
        auto plain = makeMessage(model::NormalMessage, 3, text, person, kNow);
        plain->textFormat = model::PlainText;
        auto failed = makeMessage(model::NormalMessage, 4, text, mSelf, kNow);
        failed->textFormat = model::PlainText;
        failed->isSendFailed = true;
        std::vector<std::string> fragments = {
            b.getMessageGroupDiv(mRoom, {images}, {}),
            b.getMessageGroupDiv(mRoom, {stagedImages}, {}),
            b.getMessageGroupDiv(mRoom, {plain}, {}),
            b.getMessageGroupDiv(mRoom, {failed}, {}),
            b.getMessageGroupDiv(mRoom, {makeMessage(model::EventScheduled, 5, "", person, kNow, event)}, {}),
            b.getMessageDiv(mRoom, makeMessage(model::ParticipantAddedMessage, 6, "", person, kNow, mAna), {}),
            b.getMessageDiv(mRoom, makeMessage(model::RoomCreated, 7, "", person, kNow), {}),
            b.getMessageDiv(mRoom, makeMessage(model::TeamRoomCreated, 8, "", person, kNow), {}),
            b.getMessageDiv(mRoom, makeMessage(model::TombStone, 9, "", person, kNow, person), {}),
            b.getMessageDiv(mRoom, makeMessage(model::EventCancelled, 10, "", person, kNow, event), {}),
        };
        return fragments;
    };

    const auto benign = render("Plain Name");
    for (const auto& text : hostile) {
        const auto fragments = render(text);
        ASSERT_EQ(fragments.size(), benign.size());
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            SCOPED_TRACE("fragment " + std::to_string(i) + " value " + text.substr(0, 40));
            const Parsed parsed = parse(fragments[i]);
            const Parsed expected = parse(benign[i]);
            ASSERT_TRUE(parsed.ok);
            ASSERT_TRUE(expected.ok);
            EXPECT_EQ(parsed.structure, expected.structure);
            EXPECT_TRUE(std::any_of(parsed.texts.begin(), parsed.texts.end(),
                [&](const std::string& shown) { return shown.find(text) != std::string::npos; }));
        }
    }
}

TEST_F(BuilderTest, NoPlaceholderIsLeftInThePage)
{
    const auto b = builder();
    mFramework->conversations->flags = true;
    auto event = makeEvent("S", mAna);
    auto files = withFiles(makeMessage(model::NormalMessage, 1, "a", mAna, kNow),
        {file("a", 1), file("p", 1, model::ImageContent, thumb(10, 10)), file("s", 1, model::Sticky)});
    auto staged = withFiles(makeMessage(model::NormalMessage, 2, "a", mSelf, kNow),
        {file("a", 1), file("p", 1, model::ImageContent, thumb(10, 10))});
    staged->isStaged = true;
    auto failed = makeMessage(model::NormalMessage, 3, "a", mSelf, kNow);
    failed->isSendFailed = true;
    const std::vector<std::string> fragments = {
        b.getMessageGroupDiv(mRoom, {files}, {}),
        b.getMessageGroupDiv(mRoom, {staged}, {}),
        b.getMessageGroupDiv(mRoom, {failed}, {}),
        b.getMessageGroupDiv(mRoom, {makeMessage(model::EventScheduled, 4, "", mAna, kNow, event)}, {}),
        b.getMessageDiv(mRoom, makeMessage(model::TeamRoomCreated, 5, "x", mAna, kNow), {}),
        b.getMessageDiv(mRoom, makeMessage(model::RoomCreated, 6, "x", mAna, kNow), {}),
        b.getMessageDiv(mRoom, makeMessage(model::TombStone, 7, "", mAna, kNow, mAna), {}),
        b.getMessageDiv(mRoom, makeMessage(model::NoMoreMessages, 8, "", mAna, kNow), {}),
        b.getMessageDiv(mRoom, makeMessage(model::ConversationTitleUpdatedMessage, 9, "T", mAna, kNow), {}),
        b.getDateTimeSeparator(makeMessage(model::NormalMessage, 10, "", mAna, kNow - 86400000),
            makeMessage(model::NormalMessage, 11, "", mAna, kNow)),
    };
    for (const auto& html : fragments) {
        EXPECT_FALSE(html.empty());
        EXPECT_EQ(html.find("{{"), std::string::npos) << html;
    }
}

TEST_F(BuilderTest, InformationLinesOfATeamsGeneralRoomUseTeamWording)
{
    auto team = std::make_shared<model::Team>(
        guidOf(300), mRoom->getConversationId(), "T", "", "", true, "", "", false, false);
    mRoom->setTeam(team);
    const std::string html
        = builder().getMessageDiv(mRoom, makeMessage(model::ParticipantAddedMessage, 1, "", mAna, kNow, mSelf), {});
    EXPECT_NE(html.find("Ana Lee added you to this team. Welcome.  Nov 14, 2023 22:13"), std::string::npos);
}

} // namespace
