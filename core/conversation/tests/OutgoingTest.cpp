// Outgoing activities: the builder's documents and the converter's encryption
// round trips with real keys.
#include "core/conversation/ActivityBuilder.h"
#include "core/conversation/ActivityConverter.h"
#include "core/encryption/tests/ConversationTestSupport.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"

#include <gtest/gtest.h>

namespace {

const teliq::guid kRoom("11111111-2222-3333-4444-555555555555");
const teliq::guid kSender("99999999-8888-7777-6666-555555555555");
const teliq::guid kMentioned("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

transport::AdapterSharedContent file(int32_t kind, const std::string& name)
{
    transport::AdapterSharedContent content;
    content.contentKind = kind;
    content.displayName = name;
    content.url = "https://f/" + name;
    content.scr = "scr-" + name;
    return content;
}

std::vector<std::string> names(const web::json::value& items)
{
    std::vector<std::string> out;
    for (const auto& item : items.as_array())
        out.push_back(item.at("displayName").as_string());
    return out;
}

} // namespace

TEST(ActivityBuilder, PostsAndShares)
{
    transport::AdapterActivity post;
    post.actor.id = kSender;
    post.conversationId = kRoom;
    post.temporaryId = kMentioned;
    post.displayName = "enc";
    post.encryptionUrlForActivity = "kms://k";
    post.mentions.resize(3);
    post.mentions[0].id = kMentioned;
    post.mentions[1].id = kSender;
    post.mentions[2].id = kMentioned;
    const auto [body, path] = ActivityBuilder::buildSendMessageActivity(post);
    EXPECT_EQ(path, "activities");
    EXPECT_EQ(body.at("verb").as_string(), "post");
    EXPECT_EQ(body.at("object").at("objectType").as_string(), "comment");
    EXPECT_TRUE(body.at("object").at("content").is_null());
    // A person mentioned twice is listed once.
    EXPECT_EQ(body.at("object").at("mentions").at("items").size(), 2u);
    EXPECT_EQ(body.at("clientTempId").as_string(), kMentioned.toTeliqString());
    EXPECT_EQ(body.at("target").at("id").as_string(), kRoom.toTeliqString());
    EXPECT_EQ(body.at("encryptionKeyUrl").as_string(), "kms://k");

    struct Case {
        std::vector<transport::AdapterSharedContent> files;
        std::string category;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {{file(1, "a"), file(2, "b")}, "documents", {"a", "b"}},
        {{file(1, "a"), file(4, "w")}, "documents", {"a"}},
        {{file(2, "b"), file(0, "c"), file(4, "w")}, "images", {"b", "c"}},
        {{file(4, "w")}, "documents", {"w"}},
    };
    for (const auto& c : cases) {
        transport::AdapterActivity share = post;
        share.sharedContents = c.files;
        const auto [document, sharePath] = ActivityBuilder::buildSendMessageActivity(share);
        EXPECT_EQ(sharePath, "content?transcode=true&async=false");
        EXPECT_EQ(document.at("verb").as_string(), "share");
        EXPECT_EQ(document.at("object").at("contentCategory").as_string(), c.category);
        EXPECT_EQ(names(document.at("object").at("files").at("items")), c.items);
    }
}

TEST(ActivityBuilder, NewRoom)
{
    const auto room = ActivityBuilder::buildNewRoomActivity("title", "", kSender, kRoom);
    EXPECT_FALSE(room.has_field("summary"));
    const auto& items = room.at("activities").at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.at(0).at("verb").as_string(), "create");
    EXPECT_EQ(items.at(0).at("clientTempId").as_string(), kRoom.toTeliqString());
    EXPECT_EQ(items.at(1).at("object").at("id").as_string(), kSender.toTeliqString());
    EXPECT_EQ(ActivityBuilder::buildNewRoomActivity("t", "s", kSender, kRoom).at("summary").as_string(), "s");
}

TEST(ActivityConverter, EncryptsTextsAndFileNamesUnderTheRoomKey)
{
    auto service = std::make_shared<enctest::FakeEncryptionService>();
    const teliq::handle<IEncryptionService> handle(std::static_pointer_cast<IEncryptionService>(service));
    const auto key = service->addKey("kms://keys/room");
    auto room = std::make_shared<model::Conversation>(kRoom);
    auto sender = std::make_shared<model::Contact>(kSender);

    struct Case {
        std::string text;
        std::string plain;
        bool rich;
        size_t mentions;
    };
    const std::vector<Case> cases = {
        {"hello", "hello", false, 0},
        {"<p>one</p><p>two<br/>three</p>", "one\ntwo\nthree", false, 0},
        {"<p>hi <teliq-mention data-object-id=\"" + kMentioned.toTeliqString()
                + "\" data-object-type=\"person\">Ann</teliq-mention> <b>!</b></p>",
            "hi Ann !", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto message = std::make_shared<model::Message>();
        message->messageId = teliq::guid::generateGuid();
        message->text = c.text;
        message->sender = sender;
        const auto activity = ActivityConverter::messageToAdapterActivity(message, room, key, handle);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->conversationId, kRoom);
        EXPECT_EQ(activity->actor.id, kSender);
        EXPECT_EQ(activity->temporaryId, message->messageId);
        EXPECT_EQ(activity->encryptionUrlForActivity, "kms://keys/room");
        std::string plain;
        ASSERT_TRUE(service->decryptString(activity->displayName, key, plain));
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(!activity->content.empty(), c.rich);
        if (c.rich) {
            std::string rich;
            ASSERT_TRUE(service->decryptString(activity->content, key, rich));
            EXPECT_EQ(rich, c.text);
        }
        ASSERT_EQ(activity->mentions.size(), c.mentions);
        if (c.mentions) {
            EXPECT_EQ(activity->mentions[0].id, kMentioned);
        }
    }

    // A file only: no text, an encrypted name, the type from the extension, the board's action.
    auto message = std::make_shared<model::Message>();
    message->sender = sender;
    model::SharedContent board;
    board.type = model::ActionableContent;
    board.displayName = "plan.PDF";
    board.contentUrl = "https://f/1";
    board.scr = "scr";
    board.actions.push_back({model::SharedContentAction::Edit, model::SharedContentAction::Whiteboard, "https://b"});
    message->sharedContents = std::vector<model::SharedContent>{board};
    const auto shared = ActivityConverter::messageToAdapterActivity(message, room, key, handle);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->displayName.empty());
    ASSERT_EQ(shared->sharedContents.size(), 1u);
    EXPECT_EQ(shared->sharedContents[0].contentKind, 4);
    EXPECT_EQ(shared->sharedContents[0].mimeType, "application/pdf");
    std::string name;
    ASSERT_TRUE(service->decryptString(shared->sharedContents[0].displayName, key, name));
    EXPECT_EQ(name, "plan.PDF");
    ASSERT_EQ(shared->sharedContents[0].actions.size(), 1u);
    EXPECT_EQ(shared->sharedContents[0].actions[0].mimeType, "application/x-norvane-teliq-whiteboard");
}

TEST(ActivityConverter, AFailedEncryptionFailsTheSend)
{
    auto service = std::make_shared<enctest::FakeEncryptionService>();
    const teliq::handle<IEncryptionService> handle(std::static_pointer_cast<IEncryptionService>(service));
    auto room = std::make_shared<model::Conversation>(kRoom);
    // A key whose material is not a key: every encryption under it fails.
    const auto broken = std::make_shared<model::EncryptionKey>("not a jwk", "kms://keys/broken", 0);
    struct Case {
        std::string text;
        bool withFile;
    };
    for (const auto& c : std::vector<Case>{{"hello", false}, {"", true}, {"<b>rich</b>", false}}) {
        SCOPED_TRACE(c.text);
        auto message = std::make_shared<model::Message>();
        message->text = c.text;
        if (c.withFile) {
            model::SharedContent content;
            content.displayName = "a.txt";
            message->sharedContents = std::vector<model::SharedContent>{content};
        }
        EXPECT_FALSE(ActivityConverter::messageToAdapterActivity(message, room, broken, handle));
    }
    auto message = std::make_shared<model::Message>();
    message->text = "hello";
    EXPECT_FALSE(ActivityConverter::messageToAdapterActivity(message, room, nullptr, handle));
}
