#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(StoreRecords, MessageConstructorSetsDecryptionStateAndOmitsAnEmptyContentList)
{
    const teliq::guid id("11111111-2222-3333-4444-555555555555");
    model::Message plain(model::NormalMessage, id, "<p>hi</p>", model::RichText, nullptr, nullptr, "kms://k", 42, true,
        false, true, false, {}, "aux");
    EXPECT_EQ(plain.decryptionState, model::Message::Decrypted);
    EXPECT_FALSE(plain.sharedContents.has_value());
    EXPECT_FALSE(plain.hasContent());

    model::SharedContent file;
    file.displayName = "a.pdf";
    model::Message withFile(
        model::NormalMessage, id, "", model::RichText, nullptr, nullptr, "", 0, false, false, false, false, {file}, "");
    EXPECT_EQ(withFile.decryptionState, 0);
    ASSERT_TRUE(withFile.hasContent());
    EXPECT_EQ(withFile.sharedContents->front().displayName, "a.pdf");
}

TEST(StoreRecords, ConversationIndexesParticipantsAndScheduledEvents)
{
    const teliq::guid roomId("aaaaaaaa-0000-0000-0000-000000000001");
    const teliq::guid personId("bbbbbbbb-0000-0000-0000-000000000002");
    model::Conversation room(roomId, true);
    EXPECT_EQ(room.getConversationId(), roomId);
    const teliq::guid serverId("aaaaaaaa-0000-0000-0000-000000000003");
    room.setConversationId(serverId);
    room.isProvisional = false;
    EXPECT_EQ(room.getConversationId(), serverId);

    auto person = std::make_shared<model::Contact>(personId);
    room.setParticipants({std::make_shared<model::Participant>(person, true, false)});
    ASSERT_NE(room.getParticipant(personId), nullptr);
    EXPECT_TRUE(room.getParticipant(personId)->isModerator);
    EXPECT_EQ(room.getParticipant(roomId), nullptr);

    EXPECT_EQ(room.getScheduledEvent("ev"), nullptr);
    auto event = std::make_shared<model::ScheduledEvent>(
        teliq::guid(), "ev", "Sync", 1, 2, false, person, "Room 1", 3, false, true, "key");
    room.setScheduledEvent("ev", event);
    EXPECT_EQ(room.getScheduledEvent("ev"), event);
}

TEST(StoreRecords, EncryptionKeyReportsEmptyTextsAndIsBuiltAnyway)
{
    std::vector<std::string> expressions;
    auto saved = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc
        = [&](const std::string&, int32_t, const std::string&, const std::string& expression, const std::string&) {
              expressions.push_back(expression);
          };
    model::EncryptionKey key("", "", 5);
    teliq::overrideable::g_teliqAssertFunc = saved;
    EXPECT_EQ(expressions, (std::vector<std::string>{"!mJwk.empty()", "!mKeyUri.empty()"}));
    EXPECT_EQ(key.mExpiryTime, 5);
}

} // namespace
