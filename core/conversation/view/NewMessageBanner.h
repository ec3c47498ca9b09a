// Where a room's first unread message stands, and whether the page shows the
// "new messages" pill above or below what the user sees.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <memory>

class ConvContext;
class IBrowser;
class IConversationService;

class NewMessageBanner {
public:
    // Takes over the previous banner's state, then looks for the banner.
    NewMessageBanner(teliq::handle<IConversationService> conversationService, std::weak_ptr<ConvContext> context,
        const std::shared_ptr<NewMessageBanner>& previous);

    void recalculate(bool initial);
    // Places the pill once; afterwards reports activity newer than the
    // banner time.
    void show(const std::shared_ptr<IBrowser>& browser, int64_t time);

    const teliq::guid& bannerId() const { return mBannerId; }
    int64_t bannerTime() const { return mBannerTime; }
    bool isShown() const { return mShown; }

private:
    std::weak_ptr<ConvContext> mContext;
    teliq::handle<IConversationService> mConversationService;
    teliq::guid mBannerId;
    int64_t mBannerTime = 0;
    bool mShown = false;
    // Set once a history fetch for the banner time is under way, so a run of
    // arriving messages asks the server once.
    bool mFetchRequested = false;
};
