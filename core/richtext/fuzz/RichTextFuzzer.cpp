// libFuzzer target: whatever a sender writes, as HTML or as markdown, the
// cleaned rich text is safe to show, and reading it as tokens never fails.
#include "core/richtext/Markdown.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/richtext/tests/SafeMarkup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(const std::string& input, const std::string& output, const char* path)
{
    const std::string problem = safe_markup::problem(output);
    if (!problem.empty()) {
        std::fprintf(stderr, "unsafe output of the %s path: %s\ninput: %s\noutput: %s\n", path, problem.c_str(),
            input.c_str(), output.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    static RichTextTransformer transformer;
    check(input, transformer.processContent(input, true), "received HTML");
    check(input, transformer.processContent(input, false), "own markup");
    check(input, RichTextTransformer(nullptr).processContent(markdown2Html(input), false), "markdown");
    (void)MessageUtils::TokenizedMessageText(input).text();
    (void)MessageUtils::canReduceToPlainText(input);
    return 0;
}
