#include "core/constants/ConversationTemplates.h"
#include "core/constants/Regex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using ConversationTemplates::javascriptTemplates;
using ConversationTemplates::messageBuilderTemplates;
using ConversationTemplates::readersBuilderTemplates;
using ConversationTemplates::TemplateTable;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ConversationTemplates, Tables)
{
    EXPECT_EQ(messageBuilderTemplates.size(), 30u);
    EXPECT_EQ(readersBuilderTemplates.size(), 6u);
    EXPECT_EQ(javascriptTemplates.size(), 36u);
    EXPECT_EQ(ConversationTemplates::PARTICIPANT_ALPHA_PREFIX, "PID-");

    std::set<std::string> names;
    const teliq::Regex placeholder("\\{\\{([^}]*)\\}\\}");
    const teliq::Regex numbered("^[0-9]+$");
    const struct {
        const TemplateTable* table;
        const char* extension;
        bool script;
    } tables[] = {
        {&messageBuilderTemplates, ".tplt", false},
        {&readersBuilderTemplates, ".tplt", false},
        {&javascriptTemplates, ".js", true},
    };
    for (const auto& t : tables) {
        for (const auto& [name, text] : *t.table) {
            EXPECT_TRUE(endsWith(name, t.extension)) << name;
            EXPECT_TRUE(names.insert(name).second) << name << " is in two tables";
            EXPECT_EQ(text.find_first_of("\\\t\r"), std::string::npos) << name;
            // Every placeholder is closed; script templates number theirs.
            std::string rest = placeholder.replaceAll(text, "");
            EXPECT_EQ(rest.find("{{"), std::string::npos) << name;
            for (const auto& m : placeholder.findAll(text))
                EXPECT_EQ(numbered.fullMatch(m.view(1)), t.script) << name << ": " << m.str();
        }
    }
}

TEST(ConversationTemplates, Texts)
{
    const struct {
        const TemplateTable* table;
        const char* name;
        const char* text;
    } cases[] = {
        {&messageBuilderTemplates, "ActorDivTemplate.tplt",
            "<span class=\"actor\" data-object-id=\"{{actualParticipantId:raw}}\"><span class=\"actorDisplayName "
            "{{actorClass}}\">{{displayName}}</span><span class=\"externalDomain\">{{externalDomain}}</span></span>"},
        {&messageBuilderTemplates, "PublishedTimeDivTemplate.tplt",
            "<span class=\"messageTime\">{{publishedTime}}</span>"},
        {&messageBuilderTemplates, "DateSeparatorTemplate.tplt",
            "<div class=\"dateTimeSeparator\"><span>{{date}}</span></div>"},
        {&readersBuilderTemplates, "ReadersDivTemplate.tplt", "{{readers:raw}}{{numExtrasBubble:raw}}"},
        {&readersBuilderTemplates, "ExtraReaderNameTemplate.tplt", "{{participantDisplayName:raw}}\n"},
        {&readersBuilderTemplates, "TypingIndicatorTemplate.tplt",
            "<div class=\"indicatordots\"><img src=\"istyping.gif\"></div>"},
        {&javascriptTemplates, "EnqueueJavascriptTemplate.js",
            "renderQueue.enqueue(function () { {{0}} }, \"{{1}}\");\n"},
        {&javascriptTemplates, "RequestDiagnostics.js",
            "window && window.nativeLogger && window.nativeLogger.sendLogs && window.nativeLogger.sendLogs();"},
        {&javascriptTemplates, "AddMessagesTemplate.js",
            "addMessages('{{0}}', decodeURIComponent(escape(window.atob('{{1}}'))), '{{2}}', {{3}}, {{4}});"},
        {&javascriptTemplates, "NotifyFetchMoreFailedTemplate.js",
            "messageManager.notifyFetchMoreFailed('{{0}}', {{1}}, decodeURIComponent(escape(window.atob('{{2}}'))), "
            "decodeURIComponent(escape(window.atob('{{3}}'))));"},
        {&javascriptTemplates, "ShowFetchingMissingMessages.js",
            "messageManager.showFetchingMissingMessages({{0}}, decodeURIComponent(escape(window.atob('{{1}}'))));"},
    };
    for (const auto& c : cases) {
        const auto it = c.table->find(c.name);
        ASSERT_NE(it, c.table->end()) << c.name;
        EXPECT_EQ(it->second, c.text) << c.name;
    }
    // Leading and trailing blanks belong to the texts.
    EXPECT_TRUE(endsWith(messageBuilderTemplates.at("MessageGroupDivTemplate.tplt"), "</div>    "));
    EXPECT_TRUE(endsWith(messageBuilderTemplates.at("MessageGroupDivTemplateSelf.tplt"), "</div>\n    "));
    EXPECT_EQ(messageBuilderTemplates.at("TeliqShareInfoTemplate.tplt").substr(0, 2), "\n<");
}

TEST(ConversationTemplates, QuotedScriptArgumentsAreIdentifiersOrEncoded)
{
    // A script argument between quotes is either decoded from Base64 by the
    // page or one of these plain arguments: identifiers, selectors built from
    // identifiers, and values the client makes itself (attribute and theme
    // names, encoded images, content indexes).
    const std::set<std::string> plain = {
        "AddMessagesTemplate.js 0",
        "AddMessagesTemplate.js 2",
        "AppendChildTemplate.js 0",
        "InsertAfterTemplate.js 0",
        "InsertBeforeTemplate.js 0",
        "LoadConversationTemplate.js 0",
        "LoadConversationTemplate.js 3",
        "ReplaceMessageDivTemplate.js 0",
        "SetAttributeTemplate.js 0",
        "SetAttributeTemplate.js 1",
        "SetInnerHtmlTemplate.js 0",
        "SetOuterHtmlTemplate.js 0",
        "DisplayThumbnailDownloadErrorTemplate.js 0",
        "UpdateMessageTemplate.js 0",
        "UpdateMessageTemplate.js 1",
        "UpdateMessageTemplate.js 2",
        "UpdateMessageTemplate.js 3",
        "SetAvatarForTemplate.js 0",
        "SetAvatarForTemplate.js 1",
        "SetThumbnailImageTemplate.js 0",
        "SetThumbnailImageTemplate.js 1",
        "SetThumbnailImageTemplate.js 2",
        "SetThumbnailImageTemplate.js 3",
        "SetThumbnailImageTemplate.js 4",
        "TombstoneMessageTemplate.js 0",
        "RemoveMessageTemplate.js 0",
        "DeleteMessageForRetentionTemplate.js 0",
        "UpdateDownloadStateTemplate.js 0",
        "UpdateDownloadStateTemplate.js 1",
        "UpdateUploadProgressTemplate.js 0",
        "NotifyNewMessagesOnBottom.js 0",
        "NotifyNewMessagesOnTop.js 0",
        "ReloadConversationTemplate.js 2",
        "NotifyFetchMoreFailedTemplate.js 0",
        "SetThemeTemplate.js 0",
        "UpdatePresence.js 0",
    };
    const teliq::Regex quoted("(atob\\()?'\\{\\{([0-9]+)\\}\\}'");
    std::set<std::string> seen;
    for (const auto& [name, text] : javascriptTemplates) {
        for (const auto& m : quoted.findAll(text)) {
            if (m.matched(1))
                continue;
            const std::string key = name + " " + m.str(2);
            seen.insert(key);
            EXPECT_TRUE(plain.count(key)) << key << " puts a plain text between quotes";
        }
    }
    EXPECT_EQ(seen, plain);
}

} // namespace
