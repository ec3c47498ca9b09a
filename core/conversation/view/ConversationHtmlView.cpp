// The conversation view: construction, page loading, adding messages and
// paging. The change handlers are in ConversationHtmlViewUpdates.cpp, the
// request side in ConversationHtmlViewRequests*.cpp.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/IImageUtils.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/MessageOrder.h"
#include "core/conversation/view/NewMessageBanner.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/IImageService.h"
#include "core/model/Message.h"
#include "core/model/RenderableMessages.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

constexpr int64_t kMaxGifPreviewBytes = 0x3fffff;

} // namespace

ConversationHtmlView::ConversationHtmlView(std::shared_ptr<IBrowser> browser,
    std::shared_ptr<IResourceLoader> resourceLoader, teliq::handle<ICoreFramework> coreFramework,
    std::shared_ptr<ConvContextManager> contextManager, std::shared_ptr<IImageUtils> imageUtils,
    std::shared_ptr<ConversationSwitchTelemetry> switchTelemetry)
    : mBrowser(std::move(browser))
    , mResourceLoader(std::move(resourceLoader))
    , mContextManager(std::move(contextManager))
    , mImageUtils(std::move(imageUtils))
    , mSwitchTelemetry(std::move(switchTelemetry))
    , mCoreFramework(std::move(coreFramework))
{
    // A stopping core leaves the service handles empty: each operation then
    // ends at its first use of one instead of the bridge's call failing here.
    guarded("ConversationHtmlView", [this]() {
        mImageService = mCoreFramework.get_shared()->getImageService();
        mContactService = mCoreFramework.get_shared()->getContactService();
        mConversationService = mCoreFramework.get_shared()->getConversationService();
    });
}

ConversationHtmlView::~ConversationHtmlView()
{
    if (mBrowser) {
        mBrowser->serviceRenderQueue();
    }
}

ConversationHtmlView::ConversationPtr ConversationHtmlView::getConversation(const teliq::guid& conversationId) const
{
    return mConversationService.get_shared()->getConversation(conversationId);
}

std::shared_ptr<ConvContext> ConversationHtmlView::getConvContext(const teliq::guid& conversationId) const
{
    return mContextManager ? mContextManager->getConvContext(conversationId) : nullptr;
}

long ConversationHtmlView::positionInView(const ConvContext& context, const teliq::guid& messageId)
{
    const auto view = context.effectiveView();
    for (unsigned long i = view.first; i < view.end; ++i) {
        if (context.allMessageIds[i] == messageId) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

void ConversationHtmlView::loadHtml()
{
    guarded(
        "loadHtml", [this]() { mBrowser->setHtml(mResourceLoader->loadTemplate("ConversationTemplate", ".html")); });
}

void ConversationHtmlView::refreshCurrentConversation()
{
    guarded("refreshCurrentConversation", [this]() { mBrowser->refreshCurrentConversation(); });
}

ConversationHtmlView::Messages ConversationHtmlView::getRenderableMessages(
    const MessageBuilder& builder, const ConversationPtr& conversation, const std::vector<teliq::guid>& ids)
{
    if (!conversation) {
        TELIQ_LOG(Warn, "Empty Conversation");
        return {};
    }
    Messages messages;
    messages.reserve(ids.size());
    for (const auto& id : ids) {
        if (auto message = conversation->getMessage(id)) {
            messages.push_back(std::move(message));
        }
    }
    return Utils::getRenderableMessages(builder, conversation, messages);
}

void ConversationHtmlView::addMessages(const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds)
{
    guarded("addMessages", [&]() {
        TELIQ_LOG(Debug, "ConvHtmlUpdate[addMessages]: " + toString(messageIds));
        if (!shouldDisplayConversation(conversationId)) {
            return;
        }
        const MessageBuilder builder(mCoreFramework, mResourceLoader, "");
        const auto conversation = getConversation(conversationId);
        const auto renderable = getRenderableMessages(builder, conversation, messageIds);
        if (renderable.empty()) {
            return;
        }
        const auto context = getConvContext(conversationId);
        if (!context) {
            return;
        }
        std::unordered_set<teliq::guid> known(context->allMessageIds.begin(), context->allMessageIds.end());
        Messages fresh;
        for (const auto& message : renderable) {
            if (!known.count(message->messageId)) {
                fresh.push_back(message);
            }
        }
        bool loadForward = false;
        bool loadBackward = false;
        bool renderInPlace = false;
        if (!fresh.empty()) {
            context->getNewMessageBanner()->recalculate(false);
            const auto freshIds = toMessageIds(sort(fresh));
            if (context->allMessageIds.empty()) {
                context->allMessageIds = freshIds;
                context->setInView({0, 0});
                loadForward = true;
            } else {
                const unsigned long n = context->allMessageIds.size();
                const unsigned long b = context->inView.first;
                const unsigned long k = std::max(b, std::min(n, context->inView.end));
                teliq::guid firstShown;
                teliq::guid lastShown;
                if (b != k) {
                    firstShown = context->allMessageIds[b];
                    lastShown = context->allMessageIds[k - 1];
                }
                context->allMessageIds.insert(context->allMessageIds.end(), freshIds.begin(), freshIds.end());
                const auto room = context->conversationService.get_shared()->getConversation(context->conversationId);
                if (room) {
                    context->allMessageIds = sort(room, context->allMessageIds);
                    unsigned long h = 0;
                    unsigned long t = 0;
                    if (!firstShown.isNull() && !lastShown.isNull()) {
                        const auto& ids = context->allMessageIds;
                        h = static_cast<unsigned long>(std::find(ids.begin(), ids.end(), firstShown) - ids.begin());
                        const auto last
                            = static_cast<unsigned long>(std::find(ids.begin(), ids.end(), lastShown) - ids.begin());
                        t = std::max(last + 1, h);
                    }
                    context->setInView({h, t});
                    const unsigned long nNew = context->allMessageIds.size();
                    loadForward = (std::max(n, k) - k) < (std::max(nNew, t) - t);
                    loadBackward = std::min(k, h) > b;
                    renderInPlace = (k - b) < (t - h);
                }
            }
        }
        if (loadForward) {
            loadMoreMessages(conversationId, false, false);
        }
        if (loadBackward) {
            loadMoreMessages(conversationId, true, false);
        }
        if (renderInPlace) {
            addMessages(conversationId, renderable, true);
        }
        mBrowser->updateReaders(getReadersDiv(conversationId));
        updateReaderAvatars(conversationId);
        if (renderable.size() == 1 && renderable.front()->isPendingSend) {
            TELIQ_ASSERT(messageIds.size() == 1);
            mBrowser->lockToBottom(true);
        }
        context->markConversationRead(false);
        const int64_t time = loadForward ? renderable.back()->publishedTime : 0;
        context->getNewMessageBanner()->show(mBrowser, time);
    });
}

void ConversationHtmlView::addMessages(const teliq::guid& conversationId, const Messages& messages, bool insert)
{
    guarded("addMessages", [&]() {
        const auto conversation = getConversation(conversationId);
        const auto context = getConvContext(conversationId);
        if (!conversation || !context) {
            return;
        }
        const auto banner = context->getNewMessageBanner();
        const MessageBuilder builder(mCoreFramework, mResourceLoader, "");
        const auto inView = context->getMessagesInView();
        const MessageGrouper grouper(inView, banner->bannerId());
        const auto groups = grouper.addMessages(messages);
        // The window's groups, cut once: looking neighbours up one by one
        // would cut the whole window again for each.
        const auto windowGroups = grouper.getGroups(inView);
        const auto groupOf = [&windowGroups](const teliq::guid& id) {
            if (!id.isNull()) {
                for (const auto& group : windowGroups) {
                    if (group.groupId == id) {
                        return group;
                    }
                }
            }
            return MessageGroup();
        };
        const bool lastInView = context->isLastMessageInView();
        const bool inFocus = mContextManager->getApplicationFocus();

        std::vector<MessageGroup> touched;
        size_t start = 0;
        while (start < groups.size()) {
            size_t end = start + 1;
            while (end < groups.size() && groups[end - 1].nextGroupId == groups[end].groupId) {
                ++end;
            }
            std::string html;
            MessageGroup previous = groupOf(groups[start].previousGroupId);
            for (size_t i = start; i < end; ++i) {
                const auto& group = groups[i];
                if (!previous.messages.empty() && previous.messages.back()->messageType != model::NoMoreMessages
                    && !group.messages.empty()) {
                    html += builder.getDateTimeSeparator(previous.messages.back(), group.messages.front());
                }
                html += builder.getMessageGroupDiv(conversation, group.messages, context->searchHighlightId);
                previous = group;
                touched.push_back(group);
            }
            const auto& last = groups[end - 1];
            if (!last.messages.empty() && last.messages.back()->messageType != model::NoMoreMessages) {
                const auto next = groupOf(last.nextGroupId);
                html += builder.getDateTimeSeparator(
                    last.messages.back(), next.messages.empty() ? nullptr : next.messages.front());
            }
            TELIQ_LOG(Debug,
                "ConvHtmlUpdate[addedGroups]: "
                    + toString(std::vector<MessageGroup>(
                        groups.begin() + static_cast<long>(start), groups.begin() + static_cast<long>(end))));
            mBrowser->addMessages(conversationId, html, insert ? last.nextGroupId : teliq::guid(), lastInView, inFocus);
            start = end;
        }
        if (insert && !groups.empty()) {
            auto following = groupOf(groups.back().nextGroupId);
            if (!following.messages.empty()) {
                touched.push_back(std::move(following));
            }
        }
        std::set<teliq::guid> done;
        for (const auto& group : touched) {
            for (const auto& message : group.messages) {
                if (const auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(message->object);
                    event && message->messageType == model::EventScheduled) {
                    updateAvatarOnce(event->organizer, true, done);
                }
                updateAvatarOnce(message->sender, false, done);
                if (message->sharedContents) {
                    for (size_t i = 0; i < message->sharedContents->size(); ++i) {
                        updatePreviewImage(conversationId, message, static_cast<unsigned>(i), nullptr);
                    }
                }
            }
        }
    });
}

void ConversationHtmlView::updateAvatarOnce(
    const std::shared_ptr<model::Contact>& contact, bool force, std::set<teliq::guid>& done)
{
    if (!contact || done.count(contact->getId())) {
        return;
    }
    if (updateAvatar(contact, force)) {
        done.insert(contact->getId());
    }
}

void ConversationHtmlView::loadMoreMessages(const teliq::guid& conversationId, bool backward, bool fetchNextIfReq)
{
    guarded("loadMoreMessages", [&]() {
        const auto context = getConvContext(conversationId);
        if (!context || !shouldDisplayConversation(conversationId)) {
            return;
        }
        const auto block = context->getNextView(backward);
        const bool available = context->nextBlockAvailable(backward);
        TELIQ_LOG(Debug,
            "loadMoreMessages: conversationId:" + conversationId.toString() + " backward:" + (backward ? "1" : "0")
                + " fetchNextIfReq:" + (fetchNextIfReq ? "1" : "0") + " nextAvailable: " + (available ? "1" : "0"));
        if (fetchNextIfReq && !context->nextBlockAvailable(backward)) {
            teliq::guid anchor;
            const auto view = context->effectiveView();
            if (!context->allMessageIds.empty() && view.first != view.end) {
                anchor = backward ? context->allMessageIds[view.first] : context->allMessageIds[view.end - 1];
            }
            // The answer comes on the service's thread; the page is only
            // touched from the main thread.
            auto browser = mBrowser;
            mConversationService.get_shared()->fetchMoreMessages(
                conversationId, anchor, backward, [browser, conversationId, anchor, backward](bool success) {
                    if (success || !browser) {
                        return;
                    }
                    browser->postToMainThread([browser, conversationId, anchor, backward]() {
                        TELIQ_LOG(Error,
                            "Failed to fetch messages for conversation: " + conversationId.toString()
                                + " from messageId: " + anchor.toString() + " fetching "
                                + (backward ? "backwards" : "forwards"));
                        browser->notifyFetchMoreFailed(conversationId, backward);
                        browser->serviceRenderQueue();
                    });
                });
        }
        if (!block.empty()) {
            addMessages(conversationId, block, backward);
        } else if (!backward && context->isLastMessageInView()) {
            mBrowser->setLastMessageLoaded();
        }
        TELIQ_LOG(Debug, "loadedMore: " + context->toString());
    });
}

ConversationHtmlView::MessagePtr ConversationHtmlView::getMessage(
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    return guardedValue<MessagePtr>("getMessage", nullptr, [&]() -> MessagePtr {
        const auto conversation = getConversation(conversationId);
        return conversation ? conversation->getMessage(messageId) : nullptr;
    });
}

void ConversationHtmlView::updatePreviewImage(const teliq::guid& conversationId, const MessagePtr& message,
    unsigned int contentIndex, const std::shared_ptr<model::Image>& image)
{
    guarded("updatePreviewImage", [&]() {
        if (!message || !message->sharedContents || contentIndex >= message->sharedContents->size()) {
            return;
        }
        const auto& content = (*message->sharedContents)[contentIndex];
        if (MimeUtils::getMimeType(content.displayName) == "image/gif") {
            if (image) {
                const auto text = mImageUtils ? mImageUtils->getImageEncoded(image) : std::string();
                if (!text.empty()) {
                    mBrowser->updateThumbnailImage(
                        content.contentId, conversationId, message->messageId, contentIndex, text);
                }
                return;
            }
            if (content.size <= kMaxGifPreviewBytes) {
                mImageService.get_shared()->getContentPreview(conversationId, message->messageId, contentIndex, 0);
            }
        } else if (image) {
            return;
        }
        const auto text
            = mImageUtils ? mImageUtils->getPreviewImageEncoded(conversationId, message, contentIndex) : std::string();
        if (!text.empty()) {
            mBrowser->updateThumbnailImage(content.contentId, conversationId, message->messageId, contentIndex, text);
        }
    });
}
