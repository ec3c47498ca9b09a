#include "core/model/RenderableMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using MessagePtr = std::shared_ptr<model::Message>;

// Renders messages of types 1 to 21, as the real builder does, and records its calls.
struct FakeBuilder {
    std::string getMessageDiv(const std::shared_ptr<model::Conversation>& conversation, const MessagePtr& message,
        const teliq::guid& markedId) const
    {
        calls.push_back(message);
        EXPECT_TRUE(markedId.isNull());
        EXPECT_TRUE(conversation != nullptr);
        return message->messageType >= 1 && message->messageType <= 21 ? "<div/>" : "";
    }
    mutable std::vector<MessagePtr> calls;
};

MessagePtr message(int type, std::vector<std::vector<int>> contentMimeKinds = {})
{
    auto m = std::make_shared<model::Message>();
    m->messageType = model::MessageType(type);
    if (!contentMimeKinds.empty()) {
        m->sharedContents.emplace();
        for (const auto& kinds : contentMimeKinds) {
            model::SharedContent content;
            for (int kind : kinds)
                content.actions.push_back({0, kind, "https://x.test"});
            m->sharedContents->push_back(content);
        }
    }
    return m;
}

TEST(RenderableMessages, FiltersAnnotatedImagesAndUnrenderedMessages)
{
    auto room = std::make_shared<model::Conversation>();
    FakeBuilder builder;
    EXPECT_TRUE(Utils::getRenderableMessages(builder, room, {}).empty());

    const auto plain = message(1);
    const auto annotatedSecond = message(1, {{0}, {0, 2}});
    const auto whiteboard = message(2, {{1}});
    const auto unrendered = message(40);
    const auto emptyList = message(3);
    emptyList->sharedContents.emplace();
    const auto last = message(21);

    const auto result = Utils::getRenderableMessages(
        builder, room, {plain, annotatedSecond, whiteboard, unrendered, emptyList, last});
    EXPECT_EQ(result, (std::vector<MessagePtr>{plain, whiteboard, emptyList, last}));
    // Annotated images are rejected before any rendering.
    EXPECT_EQ(builder.calls, (std::vector<MessagePtr>{plain, whiteboard, unrendered, emptyList, last}));
}

} // namespace
