// The page's requests. The page gets no answer; what it sees later are the
// view's own calls. Each request acts only on the room the page shows and
// on that room's messages; a link in a message never starts a call or opens
// a file on its own.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/IFileDownloadManager.h"
#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/ConversationSwitchTelemetry.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/PageLinkRules.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TeliqAssert.h"

namespace {

const model::SharedContent* sharedContentAt(const std::shared_ptr<model::Message>& message, int32_t contentIndex)
{
    if (!message || !message->sharedContents || contentIndex < 0
        || static_cast<size_t>(contentIndex) >= message->sharedContents->size())
        return nullptr;
    return &(*message->sharedContents)[static_cast<size_t>(contentIndex)];
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool ConversationHtmlView::isDisplayedConversation(const teliq::guid& conversationId, const char* request) const
{
    if (!conversationId.isNull() && mContextManager && mContextManager->displayedConversationId() == conversationId)
        return true;
    TELIQ_LOG(Warn,
        std::string("Page request ") + request + " ignored: conversation " + conversationId.toTeliqString()
            + " is not the one shown");
    return false;
}

ConversationHtmlView::MessagePtr ConversationHtmlView::getDisplayedMessage(
    const teliq::guid& conversationId, const teliq::guid& messageId, const char* request)
{
    if (!isDisplayedConversation(conversationId, request))
        return nullptr;
    return getMessage(conversationId, messageId);
}

void ConversationHtmlView::startDownload(const FileDownloadManagerPtr& fileDownloadManager,
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launchWhenDone)
{
    guarded("startDownload", [&] {
        TELIQ_LOG(Debug,
            "Initiating download, conversationId " + conversationId.toTeliqString() + " messageId "
                + messageId.toTeliqString() + " launch on download " + (launchWhenDone ? "true" : "false"));
        if (!fileDownloadManager)
            return;
        if (!sharedContentAt(getDisplayedMessage(conversationId, messageId, "startDownload"), contentIndex))
            return;
        fileDownloadManager->downloadFile(conversationId, messageId, contentIndex, launchWhenDone);
    });
}

void ConversationHtmlView::findDownloadFile(const FileDownloadManagerPtr& fileDownloadManager,
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    guarded("findDownloadFile", [&] {
        if (!fileDownloadManager)
            return;
        const auto message = getDisplayedMessage(conversationId, messageId, "findDownloadFile");
        const auto* content = sharedContentAt(message, contentIndex);
        if (!content)
            return;
        // The platform opens the file only when its type may be launched and
        // is not one that runs code; any other file is shown in its folder.
        const std::string& path = content->downloadPath.empty() ? content->localPath : content->downloadPath;
        fileDownloadManager->launchFile(path, conversationId, messageId, contentIndex, true);
    });
}

void ConversationHtmlView::previewFile(const FileDownloadManagerPtr& /*fileDownloadManager*/,
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    guarded("previewFile", [&] {
        if (!mResourceLoader)
            return;
        if (!sharedContentAt(getDisplayedMessage(conversationId, messageId, "showPreview"), contentIndex))
            return;
        mResourceLoader->previewFile(conversationId, messageId, contentIndex);
    });
}

void ConversationHtmlView::startOneToOneConversation(const std::string& participantId)
{
    if (!mResourceLoader) {
        TELIQ_LOG(Error, "No resource loader to start conversation");
        return;
    }
    TELIQ_LOG(Debug, "Start with : " + participantId.substr(0, 64));
    mResourceLoader->startOneToOneConversation(teliq::guid(participantId));
}

void ConversationHtmlView::goToRoom(const teliq::guid& conversationId)
{
    guarded("goToRoom", [&] {
        TELIQ_ASSERT(mResourceLoader);
        if (!mResourceLoader)
            return;
        // Only a room the user has: the page may name any id.
        if (!getConversation(conversationId)) {
            TELIQ_LOG(Warn, "Page request goToRoom ignored: no conversation " + conversationId.toTeliqString());
            return;
        }
        TELIQ_LOG(Debug, "Start with : " + conversationId.toTeliqString());
        mResourceLoader->goToRoom(conversationId);
    });
}

void ConversationHtmlView::requestMoreMessages(const teliq::guid& conversationId, bool backward)
{
    guarded("requestMoreMessages", [&] {
        if (isDisplayedConversation(conversationId, "requestMoreMessages"))
            loadMoreMessages(conversationId, backward, true);
    });
}

void ConversationHtmlView::notifyConversationLoadComplete(
    const teliq::guid& conversationId, const SwitchingDiagnostics& diagnostics)
{
    guarded("notifyConversationLoadComplete", [&] {
        // Only the first report for the room whose load opened the record counts.
        if (mSwitchTelemetry)
            mSwitchTelemetry->complete(conversationId, diagnostics);
    });
}

void ConversationHtmlView::retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    guarded("retrySendMessage", [&] {
        TELIQ_LOG(Debug,
            "retrySendMessage conversationId: " + conversationId.toTeliqString()
                + " messageId: " + messageId.toTeliqString());
        if (!getDisplayedMessage(conversationId, messageId, "retrySendMessage")) {
            TELIQ_LOG(Warn,
                "Could not find message to resend, message: " + messageId.toTeliqString()
                    + ", conversation: " + conversationId.toTeliqString());
            return;
        }
        mConversationService.get_shared()->retrySendMessage(conversationId, messageId);
    });
}

void ConversationHtmlView::rememberConversationState(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset, bool clearNewMessageBanner)
{
    guarded("rememberConversationState", [&] {
        TELIQ_LOG(Debug,
            "Remembering state from previous conversation, id: " + conversationId.toTeliqString()
                + ", anchor message:" + messageId.toTeliqString() + ", scroll offset: " + std::to_string(offset)
                + ", clearNewMessageBanner: " + (clearNewMessageBanner ? "yes" : "no"));
        if (conversationId.isNull())
            return;
        const auto context = getConvContext(conversationId);
        if (!context)
            return;
        // The page reports the room it leaves, often after the next room was
        // loaded: where the user stood is kept for any room, but only the room
        // shown may be marked read.
        context->setScrollPosition(messageId, offset);
        if (!clearNewMessageBanner || !isDisplayedConversation(conversationId, "rememberConversationState"))
            return;
        context->newMessageBanner.reset();
        context->clearSearchHighlight();
        context->markConversationRead(true);
    });
}

void ConversationHtmlView::jumpToMeeting(const std::string& meetingId, int64_t startTime)
{
    TELIQ_ASSERT(mResourceLoader);
    if (mResourceLoader)
        mResourceLoader->goToMeeting(meetingId, startTime);
}

void ConversationHtmlView::onLinkClicked(const std::string& link, const std::string& action)
{
    guarded("onLinkClicked", [&] {
        TELIQ_LOG(Debug, "onLinkClicked");
        TELIQ_LOG(Private, "onLinkClicked link: " + link + " : " + action);
        static const std::string pmr = "pmr:";
        static const std::string teliqCall = "teliqCall:";
        if (startsWith(action, pmr)) {
            requestConfirmedCall(action.substr(pmr.size()), "pmr_from_html", true);
        } else if (startsWith(action, teliqCall)) {
            requestConfirmedCall(action.substr(teliqCall.size()), "teliqcall_from_html", false);
        } else {
            openLink(link, action);
        }
    });
}

void ConversationHtmlView::requestConfirmedCall(
    const std::string& address, const std::string& origin, bool personalRoom)
{
    if (!mResourceLoader)
        return;
    if (address.empty()) {
        TELIQ_LOG(Warn, "A call link without an address is ignored");
        return;
    }
    // The view is gone by the time the user answers: the telemetry step keeps
    // only a weak reference to the framework.
    std::function<void()> placed;
    if (personalRoom) {
        const std::weak_ptr<ICoreFramework> weakCore = mCoreFramework;
        placed = [weakCore] {
            const auto core = weakCore.lock();
            if (!core)
                return;
            const auto telemetry = std::weak_ptr<ITelemetryService>(core->getTelemetryService()).lock();
            if (!telemetry)
                return;
            auto node = telemetry->createEmptyNode();
            if (!node)
                return;
            node->attachString("Location", "WindowsConversation");
            telemetry->sendEvent(
                node, "pmrHostSigninLocation", model::TelemetryMetricCategory::NONE, false, true, true, false);
        };
    }
    mResourceLoader->confirmCall(address, origin, std::move(placed));
}

void ConversationHtmlView::openLink(const std::string& link, const std::string& action)
{
    if (!mResourceLoader)
        return;
    switch (PageLinkRules::linkOpening(link)) {
    case PageLinkRules::LinkOpening::Open:
        mResourceLoader->processOnClickForLinkInMessage(link, action);
        return;
    case PageLinkRules::LinkOpening::ConfirmFirst: {
        const std::weak_ptr<IResourceLoader> weakLoader = mResourceLoader;
        mResourceLoader->confirmOpenFileLink(link, [weakLoader, link, action] {
            if (const auto loader = weakLoader.lock())
                loader->processOnClickForLinkInMessage(link, action);
        });
        return;
    }
    case PageLinkRules::LinkOpening::Refuse:
        TELIQ_LOG(Warn, "A link in a message was not opened: its kind is not allowed");
        return;
    }
}

void ConversationHtmlView::deleteMessage(const teliq::guid& messageId)
{
    guarded("deleteMessage", [&] {
        TELIQ_LOG(Debug, "deleteMessage: " + messageId.toTeliqString());
        if (!mResourceLoader || !mContextManager)
            return;
        if (!getDisplayedMessage(mContextManager->displayedConversationId(), messageId, "deleteMessage"))
            return;
        mResourceLoader->deleteMessage(messageId);
    });
}

void ConversationHtmlView::scrollTo(const teliq::guid& conversationId, const teliq::guid& messageId,
    const teliq::guid& /*newMessageBannerIdPosition*/, int32_t scrollOffset)
{
    guarded("scrollTo", [&] {
        TELIQ_LOG(Debug,
            "scrollTo for conversation: " + conversationId.toTeliqString()
                + " to messageId: " + messageId.toTeliqString());
        if (!isDisplayedConversation(conversationId, "scrollTo"))
            return;
        const auto context = getConvContext(conversationId);
        if (!context)
            return;
        if (messageId.isNull()) {
            TELIQ_LOG(Debug, "Scrolling to bottom of conversation");
            context->setScrollPosition(teliq::guid(), 0);
        } else {
            TELIQ_LOG(Debug, "Scrolling to messageId " + messageId.toTeliqString() + " in conversation");
            context->setScrollPosition(messageId, scrollOffset);
        }
        mBrowser->clean();
        const auto conversation = getConversation(conversationId);
        const teliq::guid anchorId = context->scrollAnchorId;
        const int32_t offset = anchorId.isNull() ? 0 : context->scrollOffset;
        const std::string html = getConversationHtml(conversationId, teliq::guid());
        mBrowser->reloadConversation(html, context->isLastMessageInView(), anchorId, offset);
        mBrowser->showFetchingMissingMessages(isFetchingMissingMessages(conversation));
        updateSidePanels(conversationId);
    });
}

void ConversationHtmlView::reportLockedToBottom(
    const teliq::guid& conversationId, bool isLockedToBottom, const std::string& messageId, int32_t offset)
{
    guarded("reportLockedToBottom", [&] {
        if (conversationId.isNull())
            return;
        if (!isDisplayedConversation(conversationId, "reportLockedToBottom"))
            return;
        const auto context = getConvContext(conversationId);
        if (!context)
            return;
        TELIQ_LOG(Debug,
            "Conversation: " + conversationId.toTeliqString()
                + (isLockedToBottom ? " is locked to bottom" : " is not locked to bottom"));
        if (!isLockedToBottom) {
            context->setScrollPosition(teliq::guid(messageId), offset);
            return;
        }
        context->setScrollPosition(teliq::guid(), 0);
        context->markConversationRead(true);
    });
}

void ConversationHtmlView::requestConversationRefresh(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset)
{
    guarded("requestConversationRefresh", [&] {
        if (!isDisplayedConversation(conversationId, "requestConversationRefresh"))
            return;
        if (const auto context = getConvContext(conversationId))
            context->setScrollPosition(messageId, offset);
        loadConversation(conversationId);
    });
}

void ConversationHtmlView::toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    guarded("toggleMessageFlag", [&] {
        TELIQ_LOG(Debug, "toggleMessageFlag: " + messageId.toTeliqString());
        if (!getDisplayedMessage(conversationId, messageId, "toggleMessageFlag"))
            return;
        mConversationService.get_shared()->toggleMessageFlag(conversationId, messageId);
    });
}

void ConversationHtmlView::copyToClipboard(const std::string& text)
{
    if (mResourceLoader)
        mResourceLoader->copyToClipboard(text);
}

void ConversationHtmlView::avatarMouseEvent(const std::string& eventType, const std::string& participantId,
    int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (!mResourceLoader) {
        TELIQ_LOG(Error, "No resource loader, cant forward avatarMouseEvent: " + eventType.substr(0, 64));
        return;
    }
    TELIQ_LOG(Debug, "Show mini profile for : " + participantId.substr(0, 64));
    mResourceLoader->avatarMouseEvent(eventType, teliq::guid(participantId), left, top, width, height);
}

void ConversationHtmlView::scrollEvent(int32_t scrollX, int32_t scrollY)
{
    if (!mResourceLoader) {
        TELIQ_LOG(Error, "No resource loader, cant forward scrollEvent");
        return;
    }
    mResourceLoader->scrollEvent(scrollX, scrollY);
}

void ConversationHtmlView::subscribePresence(
    const teliq::guid& conversationId, const std::vector<teliq::guid>& participantIds)
{
    TELIQ_LOG(Debug, "Subscribing Presence for Conversation View");
    if (mResourceLoader && isDisplayedConversation(conversationId, "subscribePresence"))
        mResourceLoader->subscribePresence(conversationId, participantIds);
}
