// Writes the conversation page's diagnostics into the core's log. What the
// page sends is bounded before it is logged, and the dump of the message a
// script failed on (decrypted content) goes to the Private level only.
#pragma once

#include "core/conversation/view/IJavascriptDiagnosticHandler.h"

#include <cstddef>

class JavascriptDiagnosticHandler : public IJavascriptDiagnosticHandler {
public:
    // Longest text of the page taken into one log line, in bytes.
    static constexpr size_t kMaximumTextLength = 4096;
    // Page log lines written per batch; the rest are counted in one line.
    static constexpr size_t kMaximumLogEntries = 100;

    ~JavascriptDiagnosticHandler() override = default;

    void handleJavascriptError(const std::string& conversationId, const std::string& details, const std::string& stack,
        const std::string& messageDump) override;
    void handleDiagnostics(const std::vector<JavascriptLogEntry>& entries, const std::string& docMap) override;
    void reportError(const std::string& text, const std::string& docSummary) override;
};
