#include "core/richtext/MentionHelper.h"

#include <gtest/gtest.h>

namespace {

TempMentionMarker marker(const std::string& person, const std::string& id, const std::string& text)
{
    return TempMentionMarker{teliq::guid(person), teliq::guid(id), text};
}

TEST(MentionHelperTest, ReplacesMarkerIdsInTextNodes)
{
    const std::string ann = "11111111-1111-1111-1111-111111111111";
    const std::string bob = "22222222-2222-2222-2222-222222222222";
    const std::string m1 = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";
    const std::string m2 = "bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb";
    const std::vector<TempMentionMarker> markers{marker(ann, m1, "Ann <A>"), marker(bob, m2, "Bob")};
    const std::string annMention
        = "<teliq-mention data-object-type=\"person\" data-object-id=\"" + ann + "\">Ann &lt;A&gt;</teliq-mention>";
    const std::string bobMention
        = "<teliq-mention data-object-type=\"person\" data-object-id=\"" + bob + "\">Bob</teliq-mention>";
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"<p>hi " + m1 + "!</p>", "<p>hi " + annMention + "!</p>"},
        {m2 + " and " + m1 + " and " + m2, bobMention + " and " + annMention + " and " + bobMention},
        {"<p><b>" + m2 + "</b></p>", "<p><b>" + bobMention + "</b></p>"},
        {"no markers", "no markers"},
        // Not markup: the mention keeps its text.
        {"a < " + m2, "a < Bob"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MentionHelper::insertMentions(c.in, markers), c.out) << c.in;
    }
}

} // namespace
