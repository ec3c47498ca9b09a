#include "core/conversation/view/JavascriptDiagnosticHandler.h"

#include "core/runtime/TeliqAssert.h"

#include <algorithm>

namespace {

// At most the limit's bytes, cut at a character boundary, with a note of what was cut.
std::string bounded(const std::string& text, size_t limit = JavascriptDiagnosticHandler::kMaximumTextLength)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "... (" + std::to_string(text.size() - end) + " more bytes)";
}

} // namespace

void JavascriptDiagnosticHandler::handleJavascriptError(const std::string& conversationId, const std::string& details,
    const std::string& stack, const std::string& messageDump)
{
    const std::string heading = "JavascriptException in conversation: " + bounded(conversationId, 64) + "\n";
    std::string text = heading + "\n--------------DETAILS--------------\n" + bounded(details)
        + "\n--------------STACK----------------" + bounded(stack)
        + "\n--------------MESSAGE DUMP---------\n(at the private level)" + "\n--------------END------------------\n";
    TELIQ_LOG(Error, text);
    // The dump is the decrypted message the script failed on.
    TELIQ_LOG(Private,
        heading + "--------------MESSAGE DUMP---------\n" + bounded(messageDump)
            + "\n--------------END------------------\n");
}

void JavascriptDiagnosticHandler::handleDiagnostics(
    const std::vector<JavascriptLogEntry>& entries, const std::string& docMap)
{
    const size_t written = std::min(entries.size(), kMaximumLogEntries);
    for (size_t i = 0; i < written; ++i) {
        const auto& entry = entries[i];
        teliq::RootLogger::sharedInstance()->logMessage("JSLOG: " + bounded(entry.logTime, 64) + " "
                + bounded(entry.location, 256) + " - " + bounded(entry.message),
            entry.level, __LINE__, __FILE__, __func__);
    }
    if (entries.size() > written)
        TELIQ_LOG(Warn, "JSLOG: " + std::to_string(entries.size() - written) + " more page log lines left out");
    TELIQ_LOG(Debug, "DocMap: " + bounded(docMap));
}

void JavascriptDiagnosticHandler::reportError(const std::string& text, const std::string& docSummary)
{
    TELIQ_LOG(Error, "JavascriptError: " + bounded(text) + " : " + bounded(docSummary));
    // One site for every page error, so telemetry hears of the first one of a run.
    TELIQ_ASSERT_MSG(false, "JavaScriptError");
}
