// The shown form of message texts, the markdown switches and the small
// message and retention helpers.
#include "core/conversation/ConversationServiceUtils.h"
#include "core/conversation/tests/MessageManagerTestSupport.h"

#include "core/model/Message.h"

#include <gtest/gtest.h>

using namespace msgtest;

namespace {

const teliq::guid kSelf("0a0a0a0a-0000-4000-8000-000000000001");
const teliq::guid kOther("0b0b0b0b-0000-4000-8000-000000000002");

std::string mention(const teliq::guid& id, const std::string& name)
{
    return "<teliq-mention data-object-type=\"person\" data-object-id=\"" + id.toTeliqString() + "\">" + name
        + "</teliq-mention>";
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(MessageManagerText, TheShownText)
{
    Session session;
    session.core->contacts->setSelf(kSelf);
    MessageWorld world(session);
    auto& manager = *world.manager;

    // Mentions of the user get the self style, everyone else's the handlers.
    const auto shown = manager.processTextFromMessage(
        "<p>" + mention(kSelf, "Me") + " and " + mention(kOther, "Bob") + " and " + mention(kOther, "Bob") + "</p>");
    EXPECT_EQ(count(shown, "class='selfmention'"), 1u);
    EXPECT_EQ(count(shown, "onclick=\"return teliqBase.clickEventHandler(event);\""), 2u);
    EXPECT_EQ(count(shown, "onmouseenter=\"return teliqBase.mouseEventHandler(event);\""), 2u);

    // Invalid UTF-8 replaces the whole text.
    for (const std::string& bad : {std::string("ok \x80 no"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80")})
        EXPECT_NE(manager.processTextFromMessage(bad).find("????*** corrupt message ***????"), std::string::npos);
    EXPECT_EQ(manager.processTextFromMessage("caf\xC3\xA9").find("corrupt"), std::string::npos);

    // What a sender wrote never carries script into the page, whatever the
    // mention decorations add afterwards.
    const std::vector<std::string> injections = {
        "<p><script>alert(1)</script>hi</p>",
        "<teliq-mention data-object-type=\"person\" data-object-id=\"" + kOther.toTeliqString()
            + "\" onclick=\"steal()\" onmouseover=\"steal()\">Bob</teliq-mention>",
        "<a href=\"javascript:steal()\">x</a>",
        "<img src=x onerror=steal()>",
    };
    for (const auto& injection : injections) {
        const auto clean = manager.processTextFromMessage(injection);
        EXPECT_EQ(clean.find("steal"), std::string::npos) << injection << " -> " << clean;
        EXPECT_EQ(clean.find("alert"), std::string::npos) << injection << " -> " << clean;
        EXPECT_EQ(clean.find("<script"), std::string::npos) << injection << " -> " << clean;
    }
}

TEST(MessageManagerText, TheMarkdownSwitches)
{
    Session session;
    MessageWorld world(session);
    struct Case {
        std::string feature;
        std::string user;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"", "true", false},
        {"1", "TRUE", true},
        {"true", "yes", false},
        {"0", "true", false},
        {"True", "1", true},
    };
    for (const auto& c : cases) {
        session.core->setSetting("desktop-markdown-enabled", c.feature);
        session.core->setSetting("markdown-enabled", c.user);
        EXPECT_EQ(world.manager->isMarkdownEnabled(), c.enabled) << c.feature << " " << c.user;
    }
}

TEST(MessageManagerText, AnnotationsAndRetentionAccess)
{
    auto withAction = [](int32_t mimeKind) {
        model::SharedContent content;
        model::SharedContentAction action;
        action.mimeKind = mimeKind;
        content.actions.push_back(action);
        auto message = std::make_shared<model::Message>();
        message->sharedContents = std::vector<model::SharedContent>{model::SharedContent(), content};
        return message;
    };
    EXPECT_FALSE(ConversationServiceUtils::isAnnotation(nullptr));
    EXPECT_FALSE(ConversationServiceUtils::isAnnotation(std::make_shared<model::Message>()));
    EXPECT_FALSE(ConversationServiceUtils::isAnnotation(withAction(model::SharedContentAction::Whiteboard)));
    EXPECT_TRUE(ConversationServiceUtils::isAnnotation(withAction(model::SharedContentAction::AnnotatedImage)));

    const std::vector<std::pair<std::string, model::RetentionAccess>> texts = {{"All", model::RetentionAccessAll},
        {"SELF", model::RetentionAccessSelf}, {"none", model::RetentionAccessNone}, {"", model::RetentionAccessUnknown},
        {"everyone", model::RetentionAccessUnknown}};
    for (const auto& [text, access] : texts)
        EXPECT_EQ(ConversationServiceUtils::stringToRetentionAccess(text), access) << text;
}
