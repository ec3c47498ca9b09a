#include "core/conversation/view/JavascriptQueue.h"

#include "core/conversation/view/IBrowserAdapter.h"
#include "core/conversation/view/IResourceLoader.h"

#include <algorithm>
#include <utility>

JavascriptQueue::JavascriptQueue(std::shared_ptr<IResourceLoader> resourceLoader,
    std::shared_ptr<IBrowserAdapter> browserAdapter, bool documentLoaded)
    : mDocumentLoaded(documentLoaded)
    , mResourceLoader(std::move(resourceLoader))
    , mBrowserAdapter(std::move(browserAdapter))
{
}

void JavascriptQueue::enqueue(const std::string& script)
{
    mPending.push_back(script);
}

std::string JavascriptQueue::label(const std::string& script)
{
    const auto paren = script.find('(');
    if (paren != std::string::npos) {
        return script.substr(0, paren);
    }
    std::string head = script.substr(0, 20);
    head.erase(std::remove(head.begin(), head.end(), '"'), head.end());
    return head;
}

void JavascriptQueue::dispatch()
{
    if (!mDocumentLoaded || mPending.empty()) {
        return;
    }
    std::vector<std::string> pending;
    pending.swap(mPending);
    std::string batch;
    for (const auto& script : pending) {
        batch
            += mResourceLoader->executeJavascriptTemplate({script, label(script)}, "EnqueueJavascriptTemplate", ".js");
    }
    // The list is emptied before the hand-over: a failed batch is not run twice.
    if (mBrowserAdapter) {
        mBrowserAdapter->runJavascript(batch, nullptr);
    }
}

void JavascriptQueue::setDocumentLoaded()
{
    mDocumentLoaded = true;
}
