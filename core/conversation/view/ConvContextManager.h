// The paging windows of one conversation web view, one per room, with the
// window sizes they are made with and the application focus they consult.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <map>
#include <memory>

class ConvContext;
class ICoreFramework;

class ConvContextManager : public std::enable_shared_from_this<ConvContextManager> {
public:
    ConvContextManager(
        teliq::handle<ICoreFramework> coreFramework, unsigned long initialWindowSize, unsigned long blockSize);

    // The room's window, made on first use; null for a room the conversation
    // service does not know, or when that service is gone.
    std::shared_ptr<ConvContext> getConvContext(const teliq::guid& conversationId);
    void removeConvContext(const teliq::guid& conversationId);
    void setApplicationFocus(bool focus);
    bool getApplicationFocus() const { return mApplicationFocus; }

    // The room the page shows now (null before the first load); changes
    // from other rooms leave the page's room-wide marks alone.
    void setDisplayedConversationId(const teliq::guid& conversationId) { mDisplayedConversationId = conversationId; }
    const teliq::guid& displayedConversationId() const { return mDisplayedConversationId; }

    unsigned long initialWindowSize() const { return mInitialWindowSize; }
    unsigned long blockSize() const { return mBlockSize; }

private:
    teliq::handle<ICoreFramework> mCoreFramework;
    std::map<teliq::guid, std::shared_ptr<ConvContext>> mContexts;
    unsigned long mInitialWindowSize;
    unsigned long mBlockSize;
    bool mApplicationFocus = true;
    teliq::guid mDisplayedConversationId;
};
