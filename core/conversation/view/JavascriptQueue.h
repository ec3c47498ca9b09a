// Holds the page calls of one conversation web view until its document has
// loaded, then runs all pending calls as one evaluation per dispatch, each
// wrapped for the page's render queue.
#pragma once

#include "core/conversation/view/IJavascriptQueue.h"

#include <memory>
#include <string>
#include <vector>

class IBrowserAdapter;
class IResourceLoader;

class JavascriptQueue : public IJavascriptQueue {
public:
    JavascriptQueue(std::shared_ptr<IResourceLoader> resourceLoader, std::shared_ptr<IBrowserAdapter> browserAdapter,
        bool documentLoaded);

    void enqueue(const std::string& script) override;
    void dispatch() override;
    void setDocumentLoaded() override;

    // The name the page's render queue files a call under: the text before
    // its first "(", else its first 20 bytes without double quotes.
    static std::string label(const std::string& script);

    size_t pendingCount() const { return mPending.size(); }
    bool isDocumentLoaded() const { return mDocumentLoaded; }

private:
    std::vector<std::string> mPending;
    bool mDocumentLoaded;
    std::shared_ptr<IResourceLoader> mResourceLoader;
    std::shared_ptr<IBrowserAdapter> mBrowserAdapter;
};
