// A file sent by the real shared-files manager goes through the real message
// manager to the stand-in and comes back confirmed.
#include "core/conversation/tests/MessageManagerTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/Message.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace msgtest;

TEST(MessageManagerFiles, AFileSendIsPostedThroughTheMessageManagerAndConfirmed)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    auto core = std::make_shared<FilesCore>(session.core);
    MessageWorld world(session, core);
    const auto seeded = session.seed(1, 0);
    const teliq::guid roomId = seeded.first.front();
    auto room = world.addServerRoom(roomId, {session.self, seeded.second});

    mgrtest::TempFolder folder;
    const std::string path = folder.path() + "/notes.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(4000, 'x');
    }
    auto files = world.factory->getSharedContentManager().get_shared();
    ASSERT_EQ(files->sendContent(roomId, "the notes", {}, {FileData(path, nullptr)}), SendContentAccepted);

    ASSERT_TRUE(world.listener->waitFor("id "));
    const auto shares = session.cloud.requests("/conversation/api/v1/content");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares.front().body.find("the notes"), std::string::npos) << "the text goes out encrypted";

    std::shared_ptr<model::Message> confirmed;
    for (const auto& message : room->getMessages())
        if (message->sender && message->sender->getId() == session.self)
            confirmed = message;
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(confirmed->isPendingSend);
    EXPECT_FALSE(confirmed->isSendFailed);
    ASSERT_TRUE(confirmed->sharedContents);
    ASSERT_EQ(confirmed->sharedContents->size(), 1u);
    EXPECT_EQ(room->getMessageCount(), 1u);
}
