// The web-view adapter of the conversation page on Qt WebEngine: the core's
// IBrowserAdapter over a ConversationWebView. Calls from other threads are
// carried to the view's thread; results come back on it.
#pragma once

#include "core/conversation/view/IBrowserAdapter.h"

#include <QPointer>

#include <functional>

class ConversationWebView;

class WKBrowserAdapter : public IBrowserAdapter {
public:
    explicit WKBrowserAdapter(ConversationWebView* view);

    void setHtml(const std::string& html) override;
    void runJavascript(const std::string& script, ScriptCallback callback) override;
    // Nothing to clean: the page is replaced as a whole by setHtml.
    void clean() override;

    ConversationWebView* view() const { return mView; }

private:
    void onViewThread(std::function<void()> work);

    QPointer<ConversationWebView> mView;
};
