#include "core/richtext/TextTemplater.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(TextTemplaterTest, ParsesTemplatesOnce)
{
    struct Case {
        std::string text;
        std::vector<MarkerEntry> entries;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"plain", {{"plain", "", false}}},
        {"a{{x}}b", {{"a", "x", false}, {"b", "", false}}},
        {"{{id:raw}}", {{"", "id", true}}},
        {"{{id::raw}}", {{"", "id", false}}},
        {"{{id:raw:more}}", {{"", "id", true}}},
        {"{{id:RAW}}", {{"", "id", false}}},
        {"a{{x}}b{{", {{"a", "x", false}, {"b{{", "", false}}},
        {"a{{x", {{"a{{x", "", false}}},
        {"{{}}z", {{"", "", false}, {"z", "", false}}},
        {"{{a{{b}}", {{"", "a{{b", false}}},
    };
    for (const auto& c : cases) {
        TextTemplater templater(c.text);
        EXPECT_EQ(templater.getEntries(), c.entries) << c.text;
        EXPECT_EQ(templater.getTemplate(), c.text);
    }
}

TEST(TextTemplaterTest, FillsByName)
{
    struct Case {
        std::string text;
        Pairs values;
        std::string out;
    };
    const std::vector<Case> cases{
        {"/conversations/{{id}}", {{"id", "42"}}, "/conversations/42"},
        {"<b>{{n}}</b>", {{"n", "<&'\">"}}, "<b>&lt;&amp;&apos;&quot;&gt;</b>"},
        {"{{n:raw}}", {{"n", "<i>"}}, "<i>"},
        {"{{n}}{{n}}", {{"n", "1"}, {"n", "2"}}, "11"},
        {"[{{missing}}]", {{"other", "x"}}, "[{{missing}}]"},
        {"[{{missing:raw}}]", {}, "[{{missing}}]"},
        {"[{{}}]", {{"", "x"}}, "[]"},
        {"{{unclosed", {{"unclosed", "x"}}, "{{unclosed"},
    };
    for (const auto& c : cases) {
        TextTemplater templater(c.text);
        EXPECT_EQ(templater.execute(c.values), c.out) << c.text;
        std::map<std::string, std::string> map;
        for (auto it = c.values.rbegin(); it != c.values.rend(); ++it) {
            map[it->first] = it->second;
        }
        EXPECT_EQ(templater.execute(map), c.out) << c.text;
    }
}

TEST(TextTemplaterTest, FillsByPositionAndReportsBadIndexes)
{
    std::vector<std::string> reported;
    auto saved = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc
        = [&](const std::string&, int32_t, const std::string&, const std::string& expression,
              const std::string& message) { reported.push_back(expression + "|" + message); };
    struct Case {
        std::string text;
        std::vector<std::string> arguments;
        std::string out;
        std::size_t reports;
    };
    const std::vector<Case> cases{
        {"f('{{0}}', {{1}});", {"<a>", "true"}, "f('<a>', true);", 0},
        {"{{1:raw}}{{0}}", {"a", "b"}, "ba", 0},
        {"x{{2}}y{{0}}", {"a"}, "xya", 1},
        {"{{-1}}{{abc}}{{ 0}}", {"a"}, "", 3},
        {"{{99999999999999999999999}}", {"a"}, "", 1},
    };
    for (const auto& c : cases) {
        reported.clear();
        EXPECT_EQ(TextTemplater(c.text).execute(c.arguments), c.out) << c.text;
        EXPECT_EQ(reported.size(), c.reports) << c.text;
        for (const auto& r : reported) {
            EXPECT_EQ(r, "false|Text template marker index was greater than number of markers");
        }
    }
    teliq::overrideable::g_teliqAssertFunc = saved;
}

} // namespace
