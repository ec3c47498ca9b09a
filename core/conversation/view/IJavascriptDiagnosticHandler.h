// The receiver of the conversation page's own diagnostics: its log lines,
// its errors and the script exceptions it caught.
#pragma once

#include "core/runtime/RootLogger.h"

#include <string>
#include <vector>

// One line of the page's log, in the page's order.
struct JavascriptLogEntry {
    teliq::RootLogger::Level level = teliq::RootLogger::Level(0);
    std::string logTime;
    std::string location;
    std::string message;
};

class IJavascriptDiagnosticHandler {
public:
    virtual ~IJavascriptDiagnosticHandler() = default;

    // "reportJSException": the dump holds the decrypted message being drawn.
    virtual void handleJavascriptError(const std::string& conversationId, const std::string& details,
        const std::string& stack, const std::string& messageDump)
        = 0;
    // "diagnosticsEvent"
    virtual void handleDiagnostics(const std::vector<JavascriptLogEntry>& entries, const std::string& docMap) = 0;
    // "reportError"
    virtual void reportError(const std::string& text, const std::string& docSummary) = 0;
};
