// A reader's display name is outside input. In the read-receipt row it reaches
// the page only as tooltip text: escaped once, whether it names a reader shown
// with an avatar or one of the readers counted in the "+N" bubble.
#include "core/conversation/view/tests/ViewTestSupport.h"

#include "core/constants/ConversationTemplates.h"

#include <gtest/gtest.h>

#include <string>

using view_test::EnglishResourceLoader;

namespace {

const std::string kName = "<img src=x onerror=\"alert('x')\"> & co";
const std::string kEscaped = "&lt;img src=x onerror=&quot;alert(&apos;x&apos;)&quot;&gt; &amp; co";

class ReadersTooltipTest : public ::testing::Test {
protected:
    void SetUp() override { mLoader->addHtmlTemplates(ConversationTemplates::readersBuilderTemplates); }

    std::string fill(const IResourceLoader::TemplateValues& values, const std::string& name)
    {
        return mLoader->executeHtmlTemplate(values, name, ".tplt");
    }

    std::shared_ptr<EnglishResourceLoader> mLoader = std::make_shared<EnglishResourceLoader>();
};

TEST_F(ReadersTooltipTest, ANameWithMarkupIsEscapedOnceInTheBubbleAndOnTheAvatar)
{
    // The bubble's tooltip: name lines joined, then inserted as one text.
    const std::string lines = fill({{"participantDisplayName", kName}}, "ExtraReaderNameTemplate")
        + fill({{"participantDisplayName", "Ann"}}, "ExtraReaderNameTemplate")
        + fill({{"numExtraExtraReaders", "3"}}, "NumExtraExtraReadersTemplate");
    const std::string bubble = fill({{"numExtras", "35"}, {"extraReaders", lines}}, "NumExtraReadersTemplate");
    EXPECT_EQ(bubble, "<span data-teliqtt=\"" + kEscaped + "\nAnn\n+3\" class=\"readReceiptExtraReaders\">+35</span>");

    // The same name on a shown reader carries the same tooltip text.
    const std::string reader
        = fill({{"typing", ""}, {"participantDisplayName", kName}, {"presenceOverlay", ""},
                   {"actualParticipantId", "b7f0c2a4-0000-4000-8000-000000000001"},
                   {"participantId", "b7f0c2a4-0000-4000-8000-000000000001"}, {"typingIndicator", ""}},
            "ReaderDivTemplate");
    EXPECT_NE(reader.find("data-teliqtt=\"" + kEscaped + "\""), std::string::npos);

    for (const auto& html : {bubble, reader}) {
        EXPECT_EQ(html.find("<img src=x"), std::string::npos);
        EXPECT_EQ(html.find("&amp;lt;"), std::string::npos); // never escaped twice
    }
}

} // namespace
