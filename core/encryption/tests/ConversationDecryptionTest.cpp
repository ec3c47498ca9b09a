#include "core/encryption/tests/ConversationTestSupport.h"

#include <gtest/gtest.h>

using namespace enctest;

namespace {

std::vector<MessagePtr> all(const RoomPtr& room)
{
    return room->getMessages();
}

} // namespace

TEST(MessageDecryption, AlreadyDecryptedMessagesAskForNothing)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto m = w->addMessage(room, "hi", key);
    m->decryptionState = 2;
    w->manager->decryptMessages(room, all(room), processed, true);
    w->manager->decryptMessages(room, {}, processed, true);
    EXPECT_TRUE(w->encryption->requests.empty());
    EXPECT_TRUE(w->notifier->messageChanges.empty());
}

// Text that needs no key is treated by its format exactly like decrypted
// text, so an unencrypted message cannot carry markup that the decrypted
// path would have escaped.
TEST(MessageDecryption, TextFormatsAreTreatedAlikeWithAndWithoutKey)
{
    struct Case {
        int32_t format;
        std::string text;
        std::string shown;
    } cases[] = {
        {1, "<b>bold</b>", "[<b>bold</b>]"},
        {2, "a<b\r\nc & d", "[a&lt;b<br/>c &amp; d]"},
        {2, "<img src=x onerror=alert(1)>", "[&lt;img src=x onerror=alert(1)&gt;]"},
    };
    for (const auto& c : cases) {
        for (bool encrypted : {false, true}) {
            auto w = World::create();
            auto key = w->encryption->addKey("kms://k1");
            auto room = w->addRoom();
            auto m = w->addMessage(room, c.text, encrypted ? key : nullptr, c.format);
            w->manager->decryptMessages(room, all(room), processed, true);
            EXPECT_EQ(w->encryption->requests.size(), encrypted ? 1u : 0u);
            w->encryption->answerAll();
            auto now = w->current(room, m);
            EXPECT_EQ(now->text, c.shown) << c.text << " encrypted=" << encrypted;
            EXPECT_EQ(now->textFormat, 1);
            EXPECT_EQ(now->decryptionState, 2);
            EXPECT_EQ(now->encryptionKeyUrl, "");
            ASSERT_EQ(w->notifier->messageChanges.size(), 1u);
            EXPECT_EQ(w->notifier->messageChanges[0].flag, encrypted);
        }
    }
}

TEST(MessageDecryption, EmptyMessageWithAKeyUrlNeedsNoKeyUnlessItCarriesFiles)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto bare = w->addMessage(room, "", key);
    bare->text.clear();
    auto withFile = w->addMessage(room, "", key);
    withFile->text.clear();
    model::SharedContent file;
    file.displayName = encryption::encryptString("report.pdf", key);
    withFile->sharedContents = std::vector<model::SharedContent>{file};

    w->manager->decryptMessages(room, all(room), processed, true);
    EXPECT_EQ(w->current(room, bare)->encryptionKeyUrl, "");
    EXPECT_EQ(w->current(room, bare)->decryptionState, 2);
    ASSERT_EQ(w->encryption->requests.size(), 1u);
    w->encryption->answerAll();
    auto now = w->current(room, withFile);
    EXPECT_EQ(now->decryptionState, 2);
    EXPECT_EQ(now->encryptionKeyUrl, "kms://k1");
    EXPECT_EQ((*now->sharedContents)[0].displayName, "report.pdf");
}

// Each message is decrypted with the key it names.
TEST(MessageDecryption, MixedKeyBatchUsesEachMessagesKey)
{
    auto w = World::create();
    auto k1 = w->encryption->addKey("kms://k1");
    auto k2 = w->encryption->addKey("kms://k2");
    auto room = w->addRoom();
    auto a = w->addMessage(room, "first", k1);
    auto b = w->addMessage(room, "second", k2);
    auto c = w->addMessage(room, "third", k1);
    w->manager->decryptMessages(room, all(room), processed, false);
    ASSERT_EQ(w->encryption->requests.size(), 2u);
    EXPECT_EQ(w->encryption->requests[0].keyUrl, "kms://k1");
    EXPECT_EQ(w->encryption->requests[1].keyUrl, "kms://k2");
    EXPECT_EQ(w->encryption->requests[0].context, room->getConversationId().toTeliqString());
    w->encryption->answerAll();
    EXPECT_EQ(w->current(room, a)->text, "[first]");
    EXPECT_EQ(w->current(room, b)->text, "[second]");
    EXPECT_EQ(w->current(room, c)->text, "[third]");
}

TEST(MessageDecryption, FailuresKeepTheEncryptedText)
{
    enctest::Observed observed;
    auto w = World::create();
    auto k1 = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto good = w->addMessage(room, "fine", k1);
    // Claims a key but is not encrypted: never shown as decrypted.
    auto forged = w->addMessage(room, "<script>x</script>", nullptr);
    forged->encryptionKeyUrl = "kms://k1";
    auto unknownKey = w->addMessage(room, "lost", w->encryption->addKey("kms://gone"));
    w->encryption->keys.erase("kms://gone");

    w->manager->decryptMessages(room, all(room), processed, true);
    w->encryption->answerAll();
    EXPECT_EQ(w->current(room, good)->decryptionState, 2);
    EXPECT_EQ(w->current(room, forged)->decryptionState, 3);
    EXPECT_EQ(w->current(room, forged)->text, "<script>x</script>");
    EXPECT_TRUE(observed.logged("Unable to decrypt message: " + forged->messageId.toTeliqString()));
    // A failed key lookup changes and announces nothing.
    EXPECT_EQ(w->current(room, unknownKey)->decryptionState, 0);
    EXPECT_EQ(w->notifier->messageChanges.size(), 1u);
    EXPECT_TRUE(observed.logged("Unable to retrieve key, the content will remain encrypted for conversation: "
        + room->getConversationId().toTeliqString() + " errorCode=key_not_cached"));
}

TEST(MessageDecryption, PlainMessagesAreAnnouncedBeforeTheKeyArrives)
{
    auto w = World::create();
    auto k1 = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto plain = w->addMessage(room, "plain", nullptr);
    auto secret = w->addMessage(room, "secret", k1);
    w->manager->decryptMessages(room, all(room), processed, true);
    ASSERT_EQ(w->notifier->messageChanges.size(), 1u);
    EXPECT_FALSE(w->notifier->messageChanges[0].flag);
    EXPECT_EQ(w->notifier->messageChanges[0].messages[0]->messageId, plain->messageId);
    w->encryption->answerAll();
    ASSERT_EQ(w->notifier->messageChanges.size(), 2u);
    EXPECT_TRUE(w->notifier->messageChanges[1].flag);
    EXPECT_EQ(w->notifier->messageChanges[1].messages[0]->messageId, secret->messageId);
}

TEST(MessageDecryption, SharedContentNamesAddressesAndImageMarker)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto m = w->addMessage(room, "files", key);
    model::SharedContent sticky;
    sticky.type = static_cast<model::ContentType>(2);
    sticky.displayName = encryption::encryptString("board.png", key);
    sticky.contentUrl = encryption::encryptString("https://files.example/b", key);
    model::SharedContent photo;
    photo.displayName = encryption::encryptString("photo.jpg", key);
    photo.contentUrl = "https://files.example/p";
    photo.thumbnail = std::make_shared<model::ContentThumbnail>();
    model::SharedContent broken;
    broken.displayName = "not encrypted.txt";
    m->sharedContents = std::vector<model::SharedContent>{sticky, photo, broken};
    enctest::Observed observed;
    w->manager->decryptMessages(room, all(room), processed, true);
    w->encryption->answerAll();
    const auto& contents = *w->current(room, m)->sharedContents;
    EXPECT_EQ(contents[0].displayName, "board.png");
    EXPECT_EQ(contents[0].contentUrl, "https://files.example/b");
    EXPECT_EQ(contents[1].displayName, "photo.jpg");
    EXPECT_TRUE(contents[1].thumbnail->isPreviewable);
    EXPECT_FALSE(photo.thumbnail->isPreviewable);
    EXPECT_EQ(contents[2].displayName, "not encrypted.txt");
    EXPECT_TRUE(observed.logged("Failed to decrypt shared content display name in messages: "));
}

TEST(MessageDecryption, ScheduledEventSharedByTwoMessagesIsAnnouncedForBoth)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto event = std::make_shared<model::ScheduledEvent>(teliq::guid::generateGuid(), "event-1",
        encryption::encryptString("Planning", key), 0, 0, false, nullptr, encryption::encryptString("Room 4", key), 0,
        false, false, "kms://k1");
    auto created = w->addMessage(room, "created", key);
    created->object = event;
    auto updated = w->addMessage(room, "", nullptr);
    updated->object = event;
    updated->decryptionState = 2;
    w->manager->decryptMessages(room, {created}, processed, true);
    w->encryption->answerAll();
    EXPECT_TRUE(event->decrypted);
    EXPECT_EQ(event->displayName, "Planning");
    EXPECT_EQ(event->location, "Room 4");
    ASSERT_EQ(w->notifier->messageChanges.size(), 2u);
    EXPECT_EQ(w->notifier->messageChanges[1].messages.size(), 2u);
}

TEST(MessageDecryption, ManagerGoneBeforeTheKeyDoesNothing)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://k1");
    auto room = w->addRoom();
    auto m = w->addMessage(room, "x", key);
    w->manager->decryptMessages(room, all(room), processed, true);
    w->manager.reset();
    w->encryption->answerAll();
    EXPECT_EQ(w->current(room, m)->decryptionState, 0);
    EXPECT_TRUE(w->notifier->messageChanges.empty());
}

TEST(TitleDecryption, TitleDecryptsStoresAndRenames)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://t");
    auto room = w->addRoom("kms://activity");
    room->setTitleEncryptionKeyUrl("kms://t");
    room->setTitle(encryption::encryptString("Design review", key));
    w->manager->decryptConversation(room->getConversationId());
    EXPECT_EQ(room->titleDecryptionState.load(), 1);
    ASSERT_EQ(w->encryption->requests.size(), 2u); // the title key and the activity key warm-up
    EXPECT_EQ(w->encryption->requests[1].keyUrl, "kms://activity");
    w->encryption->answerAll();
    EXPECT_EQ(room->titleDecryptionState.load(), 2);
    EXPECT_TRUE(room->isTitleDecrypted.load());
    EXPECT_EQ(w->rooms->persisted.size(), 1u);
    ASSERT_EQ(w->settings->titles.size(), 1u);
    EXPECT_EQ(room->getTitle(), "Design review");
    // Decrypted now: another call asks for nothing.
    w->manager->decryptConversation(room->getConversationId());
    EXPECT_TRUE(w->encryption->requests.empty());
}

TEST(TitleDecryption, OutcomesTable)
{
    struct Case {
        const char* name;
        bool keyKnown;
        bool encrypted;
        int32_t state;
        const char* log;
    } cases[] = {
        {"key not available", false, true, 0,
            "Unable to retrieve encryption key, room title will remain encrypted for conversation: "},
        {"title not a JWE", true, false, 3, "Failed to decrypt conversation title: "},
    };
    for (const auto& c : cases) {
        enctest::Observed observed;
        auto w = World::create();
        auto key = w->encryption->addKey("kms://t");
        if (!c.keyKnown)
            w->encryption->keys.clear();
        auto room = w->addRoom();
        room->setTitleEncryptionKeyUrl("kms://t");
        room->setTitle(c.encrypted ? encryption::encryptString("T", key) : "T plain");
        w->manager->decryptConversation(room->getConversationId());
        w->encryption->answerAll();
        EXPECT_EQ(room->titleDecryptionState.load(), c.state) << c.name;
        EXPECT_FALSE(room->isTitleDecrypted.load()) << c.name;
        EXPECT_EQ(w->rooms->persisted.size(), 1u) << c.name;
        EXPECT_TRUE(w->settings->titles.empty()) << c.name;
        EXPECT_TRUE(observed.logged(c.log)) << c.name;
    }
}

TEST(TitleDecryption, NothingToDecrypt)
{
    auto w = World::create();
    auto noKey = w->addRoom();
    noKey->setTitle("Plain title");
    w->manager->decryptConversationTitle(noKey, "", noKey->getTitle(), false);
    EXPECT_EQ(noKey->titleDecryptionState.load(), 2);
    auto empty = w->addRoom();
    empty->setTitleEncryptionKeyUrl("kms://t");
    w->manager->decryptConversationTitle(empty, "kms://t", "", false);
    EXPECT_TRUE(empty->isTitleDecrypted.load());
    EXPECT_TRUE(w->encryption->requests.empty());

    // Unknown rooms and rooms already under way are left alone.
    w->manager->decryptConversation(teliq::guid::generateGuid());
    auto busy = w->addRoom();
    busy->setTitleEncryptionKeyUrl("kms://t");
    busy->setTitle("x");
    busy->titleDecryptionState = 3;
    w->manager->decryptConversation(busy->getConversationId());
    EXPECT_TRUE(w->encryption->requests.empty());
}

TEST(TitleDecryption, EqualTitleIsStoredButNotRenamed)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://t");
    auto room = w->addRoom();
    room->setTitleEncryptionKeyUrl("kms://t");
    room->setTitle("Same");
    w->manager->decryptConversationTitle(room, "kms://t", encryption::encryptString("Same", key), false);
    w->encryption->answerAll();
    EXPECT_EQ(room->titleDecryptionState.load(), 2);
    EXPECT_EQ(w->rooms->persisted.size(), 1u);
    EXPECT_TRUE(w->settings->titles.empty());
}

TEST(TitleDecryption, DecryptedTitleIsAskedAgainOnlyWhenForced)
{
    auto w = World::create();
    auto key = w->encryption->addKey("kms://t");
    auto room = w->addRoom("kms://activity");
    room->setTitleEncryptionKeyUrl("kms://t");
    room->setTitle("Old");
    room->isTitleDecrypted = true;
    room->titleDecryptionState = 2;
    const std::string encrypted = encryption::encryptString("New", key);
    w->manager->decryptConversationTitle(room, "kms://t", encrypted, false);
    EXPECT_TRUE(w->encryption->requests.empty());
    w->manager->decryptConversationTitle(room, "kms://t", encrypted, true);
    ASSERT_EQ(w->encryption->requests.size(), 1u);
    w->encryption->answerAll();
    EXPECT_EQ(room->getTitle(), "New");
    EXPECT_EQ(room->titleDecryptionState.load(), 2);
    EXPECT_TRUE(w->rooms->persisted.empty());
}
