// The builder's quick answer to whether a message shows agrees with building
// its HTML, for every kind of message, and without the templates nothing shows.
#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"
#include "core/model/RenderableMessages.h"

#include <gtest/gtest.h>

using namespace view_test;

TEST(Renderability, TheQuickAnswerAgreesWithTheHtml)
{
    ViewWorld world;
    auto room = world.addRoom(70, 0);
    std::vector<std::shared_ptr<model::Message>> messages;
    for (int type = 0; type <= 21; ++type) {
        for (int variant = 0; variant < 3; ++variant) {
            auto message = makeMessage(static_cast<model::MessageType>(type), 100 * type + variant, "text",
                variant == 2 ? world.self : world.peer, 1699990000000 + type * 1000);
            message->isSendFailed = variant == 1;
            message->isStaged = variant == 2;
            messages.push_back(message);
        }
    }
    const MessageBuilder builder(world.coreHandle(), world.loader, std::string());
    size_t shown = 0;
    for (const auto& message : messages) {
        const bool html = !builder.getMessageDiv(room, message, teliq::guid()).empty();
        EXPECT_EQ(builder.isRenderable(room, message), html)
            << "type " << message->messageType << " failed " << message->isSendFailed;
        shown += html ? 1 : 0;
    }
    EXPECT_GT(shown, 3u);
    EXPECT_EQ(Utils::getRenderableMessages(builder, room, messages).size(), shown);

    // A loader without the message templates shows nothing.
    auto bare = std::make_shared<EnglishResourceLoader>();
    const MessageBuilder without(world.coreHandle(), bare, std::string());
    EXPECT_FALSE(without.isRenderable(room, messages[3]));
    EXPECT_TRUE(without.getMessageDiv(room, messages[3], teliq::guid()).empty());
}
