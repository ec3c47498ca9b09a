// Costs of the link-recognition expressions over message text of 1 KB, 10 KB
// and 100 KB, beside a baseline measured in the same run (one pass of the
// tokeniser's job done by hand: splitting the text at white space), so the
// figures read as ratios, and growth shows as time per byte across sizes.
// - Token: each expression searched in every white-space-free token, the way
//   the link matchers apply them;
// - Text: each expression searched through the whole text, match after match;
// - AllTokens: every expression over every token, the whole recognition pass.
#include "core/constants/EmailRegex.h"
#include "core/constants/LinkRegexes.h"
#include "core/constants/RichTextTables.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Chat-like text: words, now and then a link, an address, a number or a path.
std::string messageText(std::size_t size)
{
    static const char* const words[] = {"the", "meeting", "moved", "to", "Thursday", "please", "review", "draft", "and",
        "send", "comments", "before", "noon", "thanks", "see", "notes", "in", "folder", "agenda", "budget"};
    static const char* const specials[] = {"https://docs.example.com/team/plan?id=42#intro", "example.org.",
        "alice.smith@example.com", "mailto:bob@example.net", "tel:+14255550100", "555-1234", "sip:carol@example.com",
        "\\\\fileserver\\share\\Q3\\report.xlsx", "(see www.example.com/faq)", "report.txt", "192.168.10.20:8080"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < size) {
        if (random() % 12 == 0)
            text += specials[random() % std::size(specials)];
        else
            text += words[random() % std::size(words)];
        text += random() % 15 == 0 ? "\n" : " ";
    }
    text.resize(size);
    return text;
}

std::vector<std::string_view> tokens(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

const teliq::Regex& imRegex()
{
    static const teliq::Regex im(RegexConstants::IM_PROTOCOL_MATCH, LinkRegexes::kLinkFlags);
    return im;
}

const teliq::Regex* expression(int index)
{
    switch (index) {
    case 0:
        return LinkRegexes::emailRegex.get();
    case 1:
        return LinkRegexes::urlRegex.get();
    case 2:
        return LinkRegexes::phoneProtRegex.get();
    case 3:
        return LinkRegexes::phoneNoProtRegex.get();
    case 4:
        return LinkRegexes::callProtocolRegex.get();
    case 5:
        return LinkRegexes::uncLinkProtocolRegex.get();
    case 6:
        return LinkRegexes::ansiDomainRegex.get();
    case 7:
        return &imRegex();
    case 8:
        return &emailRegexFull;
    default:
        return &RichTextTables::TOKENISER_REGEX;
    }
}
const char* const kNames[] = {"email", "url", "phoneProt", "phoneNoProt", "callProtocol", "uncLinkProtocol",
    "ansiDomain", "imProtocol", "emailFull", "tokeniser"};
constexpr int kExpressions = 10;

void BM_SplitTokensBaseline(benchmark::State& state)
{
    const std::string text = messageText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokens(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SplitTokensBaseline)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10);

void BM_Token(benchmark::State& state)
{
    const teliq::Regex& regex = *expression(state.range(0));
    state.SetLabel(kNames[state.range(0)]);
    const std::string text = messageText(state.range(1));
    const auto parts = tokens(text);
    teliq::RegexMatch match;
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::string_view token : parts)
            found += &regex == &emailRegexFull ? regex.fullMatch(token) : regex.search(token, &match);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Text(benchmark::State& state)
{
    const teliq::Regex& regex = *expression(state.range(0));
    state.SetLabel(kNames[state.range(0)]);
    const std::string text = messageText(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(regex.findAll(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_AllTokens(benchmark::State& state)
{
    const std::string text = messageText(state.range(0));
    const auto parts = tokens(text);
    teliq::RegexMatch match;
    for (auto _ : state) {
        std::size_t found = 0;
        for (int e = 0; e < kExpressions; ++e) {
            const teliq::Regex& regex = *expression(e);
            for (std::string_view token : parts)
                found += e == 8 ? regex.fullMatch(token) : regex.search(token, &match);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_AllTokens)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

void registerPerExpression()
{
    for (int e = 0; e < kExpressions; ++e) {
        for (int size : {1 << 10, 10 << 10, 100 << 10}) {
            benchmark::RegisterBenchmark("BM_Token", BM_Token)->Args({e, size})->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("BM_Text", BM_Text)->Args({e, size})->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerPerExpression();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
