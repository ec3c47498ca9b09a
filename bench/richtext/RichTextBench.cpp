// A 10 KB message (markdown, links, addresses, mentions) made into shown rich
// text, against cmark-gfm and HTML Tidy alone on the same text. The "ratio"
// counter of BM_RichTextToBaselineRatio is the figure to report (goal: 2 or less).
#include "core/richtext/HyperlinkReplacer.h"
#include "core/richtext/Markdown.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"
#include "core/richtext/RichTextTransformer.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Message {
    std::string text;
    std::vector<model::MentionInfo> mentions;
};

const Message& message()
{
    static const Message built = [] {
        Message m;
        const std::string ann = "11111111-1111-1111-1111-111111111111";
        int line = 0;
        while (m.text.size() < 10 * 1024) {
            m.text += "Line " + std::to_string(line) + ": **please** review the _draft_ at https://docs.example.com/d/"
                + std::to_string(line) + "/edit and mail ";
            const std::size_t start = m.text.size();
            m.text += "@Ann";
            m.mentions.emplace_back(HitPositionInfo(start, m.text.size()), false, teliq::guid(ann));
            m.text += " or bob" + std::to_string(line) + "@example.org, see `code()` and x.org.\n";
            if (line % 5 == 4) {
                m.text += "\n- item one\n- item two with www.example.net\n\n";
            }
            ++line;
        }
        return m;
    }();
    return built;
}

std::string cmarkAndTidy(const std::string& text)
{
    static bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
    (void)registered;
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("autolink"));
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html
        = cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS, cmark_parser_get_syntax_extensions(parser));
    std::string rendered = html;
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);

    TidyDoc tdoc = tidyCreate();
    TidyBuffer out, errors;
    tidyBufInit(&out);
    tidyBufInit(&errors);
    tidyOptSetBool(tdoc, TidyXhtmlOut, yes);
    tidyOptSetInt(tdoc, TidyBodyOnly, TidyYesState);
    tidyOptSetBool(tdoc, TidyForceOutput, yes);
    tidyOptSetInt(tdoc, TidyWrapLen, 0);
    tidySetCharEncoding(tdoc, "utf8");
    tidySetErrorBuffer(tdoc, &errors);
    tidyParseString(tdoc, rendered.c_str());
    tidyCleanAndRepair(tdoc);
    tidySaveBuffer(tdoc, &out);
    std::string result(reinterpret_cast<const char*>(out.bp), out.size);
    tidyBufFree(&out);
    tidyBufFree(&errors);
    tidyRelease(tdoc);
    return result;
}

// What a message goes through: the sender builds its rich text, the
// receiver cleans it and turns its addresses into links.
std::string richText(RichTextTransformer& shown, const Message& m)
{
    const auto tokenized = MessageUtils::tokenizeMessage(m.text, m.mentions);
    const std::string rich = ConversationServiceUtils::buildRichText(*tokenized, true);
    return shown.processContent(rich, true);
}

void BM_CmarkAndTidy(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(cmarkAndTidy(message().text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().text.size()));
}
BENCHMARK(BM_CmarkAndTidy);

void BM_RichText(benchmark::State& state)
{
    RichTextTransformer shown(std::make_shared<HyperlinkReplacer>(HyperlinkReplacer::usedInClientSetOfMatchers));
    for (auto _ : state) {
        benchmark::DoNotOptimize(richText(shown, message()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().text.size()));
}
BENCHMARK(BM_RichText);

void BM_RichTextToBaselineRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    RichTextTransformer shown(std::make_shared<HyperlinkReplacer>(HyperlinkReplacer::usedInClientSetOfMatchers));
    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(richText(shown, message()));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(cmarkAndTidy(message().text));
        auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
}
BENCHMARK(BM_RichTextToBaselineRatio);

// A received megabyte of long runs without blanks (the worst shapes for the
// link expressions) against a megabyte of ordinary words: the "ratio"
// counter shows that link search on long tokens stays within the cost of
// ordinary text.
std::string megabyteOf(const std::string& piece, std::size_t tokenBytes)
{
    std::string text;
    while (text.size() < (1u << 20)) {
        for (std::size_t i = 0; i < tokenBytes; i += piece.size()) {
            text += piece;
        }
        text += ' ';
    }
    return text;
}

void BM_LongTokensToWordsRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> shapes{"a", "7", "ab.1", "tel:", "'", "\\"};
    const std::string shape = shapes[static_cast<std::size_t>(state.range(0))];
    const std::string longTokens = megabyteOf(shape, static_cast<std::size_t>(state.range(1)));
    const std::string words = megabyteOf("see example.com and bob@x.org, ", 1);
    RichTextTransformer shown;
    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(shown.processContent(longTokens, true));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(shown.processContent(words, true));
        auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
    }
    state.SetLabel(shape);
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
}
BENCHMARK(BM_LongTokensToWordsRatio)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1024, 8 * 1024, 1024 * 1024}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
