#include "core/conversation/view/NewMessageBanner.h"

#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/IBrowser.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/IntervalUtils.h"
#include "core/model/Message.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <utility>

NewMessageBanner::NewMessageBanner(teliq::handle<IConversationService> conversationService,
    std::weak_ptr<ConvContext> context, const std::shared_ptr<NewMessageBanner>& previous)
    : mContext(std::move(context))
    , mConversationService(std::move(conversationService))
{
    if (previous) {
        mBannerId = previous->mBannerId;
        mBannerTime = previous->mBannerTime;
        mShown = previous->mShown;
        mFetchRequested = previous->mFetchRequested;
    }
    recalculate(true);
}

void NewMessageBanner::recalculate(bool initial)
{
    if (!mBannerId.isNull()) {
        return;
    }
    const auto context = mContext.lock();
    if (!context) {
        return;
    }
    const auto conversation = context->conversationService.get_shared()->getConversation(context->conversationId);
    if (!conversation) {
        return;
    }
    if (mBannerTime == 0 && !initial) {
        const auto manager = context->contextManager.lock();
        if (context->scrollAnchorId.isNull() && manager && manager->getApplicationFocus()) {
            return;
        }
    }
    const int64_t lastSeen = conversation->lastSeenDate.load();
    TELIQ_LOG(Info, "Conversation last seen activity date is " + TimeUtils::fromUnixEpochToZulu(lastSeen));
    if (lastSeen == 0) {
        TELIQ_LOG(Info, "Conversation does not have a last seen activity date - NewMessage banner cannot be shown.");
        return;
    }
    const auto messages = conversation->getMessages();
    if (mBannerTime == 0) {
        if (messages.empty() || lastSeen >= messages.back()->publishedTime) {
            return;
        }
        mBannerTime = lastSeen;
        TELIQ_LOG(Debug, "NewMessageBannerTime = " + std::to_string(mBannerTime));
    }
    for (size_t i = 0; i + 1 < messages.size(); ++i) {
        const auto& earlier = messages[i];
        const auto& later = messages[i + 1];
        if (earlier->publishedTime <= mBannerTime && mBannerTime < later->publishedTime) {
            if (IntervalUtils::sameInterval(conversation, earlier, later, true)) {
                for (size_t j = i + 1; j < messages.size(); ++j) {
                    const auto& candidate = messages[j];
                    if (candidate->messageType == model::NormalMessage
                        && (!candidate->sender || candidate->sender->getId() != context->selfContactId)) {
                        mBannerId = candidate->messageId;
                        TELIQ_LOG(Debug, "NewMessageBanner - bannerId = " + mBannerId.toString());
                        break;
                    }
                }
            }
            break;
        }
    }
    // One request for the missing stretch is enough: every arriving message
    // recalculates, and the answer lands in the room for the next one.
    if (!initial && mBannerTime != 0 && mBannerId.isNull() && !mFetchRequested) {
        TELIQ_LOG(Debug, "NewMessageBanner - Fetching more messages");
        mFetchRequested = true;
        mConversationService.get_shared()->fetchMoreMessages(context->conversationId, mBannerTime, false, [](bool) {});
    }
}

void NewMessageBanner::show(const std::shared_ptr<IBrowser>& browser, int64_t time)
{
    if (!browser) {
        return;
    }
    const auto context = mContext.lock();
    std::shared_ptr<model::Conversation> conversation;
    if (context) {
        conversation = context->conversationService.get_shared()->getConversation(context->conversationId);
    }
    if (!mShown && !mBannerId.isNull() && context && conversation) {
        const auto messages = conversation->getMessages();
        if (!messages.empty()) {
            const auto byId = [](const teliq::guid& id) {
                return [&id](const std::shared_ptr<model::Message>& message) { return message->messageId == id; };
            };
            const auto reference = context->scrollAnchorId.isNull()
                ? messages.end() - 1
                : std::find_if(messages.begin(), messages.end(), byId(context->scrollAnchorId));
            const auto banner = std::find_if(messages.begin(), messages.end(), byId(mBannerId));
            if (reference != messages.end() && banner != messages.end()) {
                if (reference < banner) {
                    browser->notifyNewMessagesOnBottom(mBannerId);
                    TELIQ_LOG(Debug, "NewMessageBanner - show pill on bottom, bannerId is " + mBannerId.toString());
                } else {
                    browser->notifyNewMessagesOnTop(mBannerId);
                    TELIQ_LOG(Debug, "NewMessageBanner - show pill on top, bannerId is " + mBannerId.toString());
                }
                mShown = true;
            } else {
                TELIQ_LOG(Warn, "Failed to find NewMessageButton Position - this should not happen!!!!");
            }
        }
    }
    if (mShown && context) {
        const auto room = context->conversationService.get_shared()->getConversation(context->conversationId);
        if (room && mBannerTime < time) {
            browser->notifyConversationHasNewActivity();
        }
    }
}
