// Decodes the conversation page's request batches: a JSON array of
// {"methodName", "params"} objects, each handed to one operation of the view,
// the diagnostics handler or, through the view, the download manager.
#pragma once

#include <memory>
#include <string>

class IFileDownloadManager;
class IJavascriptRequestHandler;
class IJavascriptDiagnosticHandler;

// Handles the requests in order, each on its own: a request whose members are
// missing or of another kind is dropped, an unknown method is logged, and the
// rest of the batch goes on. All three receivers must be set.
void handleRequest(const std::shared_ptr<IFileDownloadManager>& fileDownloadManager,
    const std::shared_ptr<IJavascriptRequestHandler>& requestHandler,
    const std::shared_ptr<IJavascriptDiagnosticHandler>& diagnosticHandler, const std::string& request);
