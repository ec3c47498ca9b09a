// The conversation web view as the core sees it: load a complete page
// document, evaluate a script in the current document, clean up. The
// platform implements it on its web engine; the core never includes that
// engine.
#pragma once

#include <functional>
#include <string>

class IBrowserAdapter {
public:
    // Receives an evaluation's result as text.
    using ScriptCallback = std::function<void(const std::string&)>;

    virtual ~IBrowserAdapter() = default;

    // Loads the text as the web view's document; relative references in it
    // resolve to the page's own files.
    virtual void setHtml(const std::string& html) = 0;
    // Evaluates the script in the current document. When it gives a result
    // and `callback` is set, the callback receives the result as text on the
    // interface's main thread; a failed evaluation is logged and calls
    // nothing back.
    virtual void runJavascript(const std::string& script, ScriptCallback callback) = 0;
    virtual void clean() = 0;
};
