// The conversation view's change handlers: changed and re-identified
// messages, room changes, the missing-messages indicator, thumbnails,
// readers, participants, presence, avatars and file transfers.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/MessageOrder.h"
#include "core/conversation/view/ReadersBuilder.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/HtmlText.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kMaxReaderAvatars = 10;

std::shared_ptr<model::ScheduledEvent> scheduledEvent(const model::Message& message)
{
    return std::dynamic_pointer_cast<model::ScheduledEvent>(message.object);
}

} // namespace

std::string ConversationHtmlView::shareSelector(const teliq::guid& messageId, int32_t contentIndex)
{
    std::string selector = "[class~=\"teliqShare\"][messageId=\"{{messageId}}\"][contentIndex=\"{{contentIndex}}\"] "
                           "[class~=\"teliqDownloadProgress\"]";
    selector = replaceMarker(selector, "messageId", messageId.toTeliqString());
    return replaceMarker(selector, "contentIndex", std::to_string(contentIndex));
}

void ConversationHtmlView::onMessagesChanged(
    const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds)
{
    guarded("onMessagesChanged", [&]() {
        std::string ids;
        for (const auto& id : messageIds) {
            ids += id.toString() + ",";
        }
        TELIQ_LOG(
            Debug, "ConvHtmlUpdate[conversationId:" + conversationId.toString() + "][onMessagesChanged: " + ids + "]");
        const auto conversation = getConversation(conversationId);
        const auto context = getConvContext(conversationId);
        if (!conversation || !context) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation && convContext", std::string());
            return;
        }
        const MessageBuilder builder(mCoreFramework, mResourceLoader, "");
        const auto highlight = context->searchHighlightId;
        for (const auto& changedId : messageIds) {
            if (positionInView(*context, changedId) < 0) {
                continue;
            }
            const auto message = conversation->getMessage(changedId);
            if (!message) {
                continue;
            }
            const auto html = builder.getMessageDiv(conversation, message, highlight);
            if (message->messageType == model::NoMoreMessages) {
                mBrowser->deleteMessageForRetention(changedId, html);
            } else if (message->messageType == model::TombStone) {
                if (message->isSendFailed) {
                    mBrowser->removeMessage(message->messageId);
                } else {
                    mBrowser->tombstoneMessage(changedId, html);
                }
            } else if (message->hasContent() || scheduledEvent(*message)) {
                mBrowser->replaceMessagesDiv(changedId, builder.getMessageGroupDiv(conversation, {message}, highlight));
            } else {
                mBrowser->replaceMessagesDiv(changedId, html);
            }
        }
        updateAvatarsAndPreviews(conversationId, messageIds);
    });
}

void ConversationHtmlView::updateAvatarsAndPreviews(
    const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds)
{
    const auto conversation = getConversation(conversationId);
    const auto context = getConvContext(conversationId);
    if (!conversation || !context) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation && convContext", std::string());
        return;
    }
    std::set<teliq::guid> done;
    for (const auto& id : messageIds) {
        if (positionInView(*context, id) < 0) {
            continue;
        }
        const auto message = conversation->getMessage(id);
        if (!message) {
            continue;
        }
        if (const auto event = scheduledEvent(*message); event && message->messageType == model::EventScheduled) {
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

void ConversationHtmlView::onMessageIdChanged(
    const teliq::guid& conversationId, const teliq::guid& newMessageId, const teliq::guid& oldMessageId)
{
    guarded("onMessageIdChanged", [&]() {
        const auto conversation = getConversation(conversationId);
        const auto context = getConvContext(conversationId);
        if (!conversation || !context) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation && convContext", std::string());
            return;
        }
        const auto updatedMessage = conversation->getMessage(newMessageId);
        if (!updatedMessage) {
            TELIQ_ASSERT(updatedMessage);
            return;
        }
        auto& ids = context->allMessageIds;
        const auto old = std::find(ids.begin(), ids.end(), oldMessageId);
        if (old != ids.end()) {
            *old = updatedMessage->messageId;
            if (const auto room = context->conversationService.get_shared()->getConversation(context->conversationId)) {
                ids = sort(room, ids);
            }
        }
        const MessageBuilder builder(mCoreFramework, mResourceLoader, "");
        const auto renderable = getRenderableMessages(builder, conversation, {newMessageId});
        if (renderable.empty()) {
            return;
        }
        const auto inView = context->getMessagesInView();
        const MessageGrouper grouper(inView, teliq::guid());
        const auto groups = grouper.addMessages(renderable);
        const auto group = std::find_if(groups.begin(), groups.end(), [&newMessageId](const MessageGroup& candidate) {
            return std::any_of(candidate.messages.begin(), candidate.messages.end(),
                [&newMessageId](const auto& message) { return message->messageId == newMessageId; });
        });
        if (group == groups.end() || group->messages.empty()) {
            return;
        }
        std::set<teliq::guid> done;
        updateAvatarOnce(group->messages.front()->sender, false, done);
        const auto previous = grouper.getGroup(group->previousGroupId);
        std::string html = builder.getDateTimeSeparator(
            previous.messages.empty() ? nullptr : previous.messages.back(), group->messages.front());
        html += builder.getMessageGroupDiv(conversation, group->messages, context->searchHighlightId);
        teliq::guid nextId;
        for (size_t i = 0; i + 1 < inView.size(); ++i) {
            if (inView[i]->messageId == newMessageId) {
                nextId = inView[i + 1]->messageId;
                break;
            }
        }
        TELIQ_LOG(Debug, "ConvHtmlUpdate[updateGroup]: " + toString(groups));
        mBrowser->updateMessage(conversationId, oldMessageId, newMessageId, nextId, html, group->isNewGroup);
        if (updatedMessage->sharedContents) {
            for (size_t i = 0; i < updatedMessage->sharedContents->size(); ++i) {
                updatePreviewImage(conversationId, updatedMessage, static_cast<unsigned>(i), nullptr);
            }
        }
        if (const auto event = scheduledEvent(*updatedMessage); event && event->organizer) {
            updateAvatar(event->organizer, true);
        }
    });
}

void ConversationHtmlView::onConversationChanged(const teliq::guid& conversationId)
{
    guarded("onConversationChanged", [&]() {
        loadMoreMessages(conversationId, true, false);
        loadMoreMessages(conversationId, false, false);
    });
}

void ConversationHtmlView::onMissingMessagesChanged(const teliq::guid& conversationId, bool isMissingMessages)
{
    guarded("onMissingMessagesChanged", [&]() {
        // The indicator is the page's, for the room it shows: another room's
        // gap must not switch it.
        if (!mContextManager || conversationId.isNull()
            || conversationId != mContextManager->displayedConversationId()) {
            return;
        }
        mBrowser->showFetchingMissingMessages(isMissingMessages);
    });
}

void ConversationHtmlView::shouldFireScrollEvents(bool shouldFire)
{
    guarded("shouldFireScrollEvents", [&]() { mBrowser->shouldFireScrollEvents(shouldFire); });
}

// Thumbnails, readers, participants, presence and avatars

namespace {

// The message of a thumbnail event, or null after the assertion that says why.
std::shared_ptr<model::Message> thumbnailMessage(
    const std::shared_ptr<model::Conversation>& conversation, const teliq::guid& messageId)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation);
        return nullptr;
    }
    auto message = conversation->getMessage(messageId);
    if (!message) {
        TELIQ_ASSERT(message);
        return nullptr;
    }
    if (message->messageType == model::TombStone || message->messageType == model::NoMoreMessages) {
        return nullptr;
    }
    if (!message->sharedContents) {
        TELIQ_ASSERT(message->sharedContents);
        return nullptr;
    }
    return message;
}

} // namespace

void ConversationHtmlView::onThumbnailPreviewChanged(const teliq::guid& conversationId, const teliq::guid& messageId,
    uint32_t contentIndex, const std::shared_ptr<model::Image>& image)
{
    guarded("onThumbnailPreviewChanged", [&]() {
        if (const auto message = thumbnailMessage(getConversation(conversationId), messageId)) {
            updatePreviewImage(conversationId, message, contentIndex, image);
        }
    });
}

void ConversationHtmlView::onThumbnailChanged(
    const teliq::guid& conversationId, const teliq::guid& messageId, uint32_t contentIndex)
{
    guarded("onThumbnailChanged", [&]() {
        if (const auto message = thumbnailMessage(getConversation(conversationId), messageId)) {
            updatePreviewImage(conversationId, message, contentIndex, nullptr);
        }
    });
}

void ConversationHtmlView::onThumbnailDownloadFailed(
    const teliq::guid& conversationId, const teliq::guid& messageId, uint32_t contentIndex)
{
    guarded("onThumbnailDownloadFailed", [&]() {
        const auto message = thumbnailMessage(getConversation(conversationId), messageId);
        if (!message || contentIndex >= message->sharedContents->size()) {
            return;
        }
        const auto& content = (*message->sharedContents)[contentIndex];
        if (content.thumbnail && !content.thumbnail->remoteUrl.empty()) {
            mBrowser->displayThumbnailDownloadError(content.contentId);
        }
    });
}

void ConversationHtmlView::onReadersChanged(const teliq::guid& conversationId)
{
    guarded("onReadersChanged", [&]() {
        mBrowser->updateReaders(getReadersDiv(conversationId));
        const auto conversation = getConversation(conversationId);
        TELIQ_ASSERT(conversation);
        updateReaderAvatars(conversationId);
    });
}

void ConversationHtmlView::onParticipantStatusChanged(const teliq::guid& conversationId)
{
    guarded("onParticipantStatusChanged", [&]() { updateExternalParicipantsList(conversationId); });
}

void ConversationHtmlView::onUpdatePresence(const teliq::guid& conversationId, Presences presences)
{
    guarded("onUpdatePresence", [&]() {
        TELIQ_LOG(Debug, "Updating Presence for Conversation View");
        mBrowser->updatePresence(conversationId, presences);
    });
}

void ConversationHtmlView::onAvatarChanged(const teliq::guid& conversationId, const teliq::guid& contactId)
{
    guarded("onAvatarChanged", [&]() {
        const auto conversation = getConversation(conversationId);
        const auto context = getConvContext(conversationId);
        if (!conversation) {
            return;
        }
        bool onPage = false;
        if (context) {
            for (const auto& message : context->getMessagesInView()) {
                if (message->sender && message->sender->getId() == contactId) {
                    onPage = true;
                    break;
                }
            }
        }
        if (!onPage) {
            const auto readers = ReadersBuilder::getReadersFromConversation(conversation);
            const size_t count = std::min(readers.size(), kMaxReaderAvatars);
            for (size_t i = 0; i < count; ++i) {
                if (readers[i]->contact && readers[i]->contact->getId() == contactId) {
                    onPage = true;
                    break;
                }
            }
        }
        if (!onPage) {
            return;
        }
        if (const auto contact = mContactService.get_shared()->getContact(contactId, true)) {
            updateAvatar(contact, false);
        }
    });
}

// File transfers

void ConversationHtmlView::onDownloadProgress(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t progress)
{
    guarded("onDownloadProgress", [&]() {
        if (!getMessage(conversationId, messageId)) {
            return;
        }
        mBrowser->setInnerHtml(shareSelector(messageId, contentIndex), std::to_string(progress) + "%");
        mBrowser->updateDownloadState(messageId, contentIndex, "teliqDownloadStateInProgress");
    });
}

void ConversationHtmlView::onDownloadComplete(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, const std::string&)
{
    guarded("onDownloadComplete", [&]() {
        const auto message = getMessage(conversationId, messageId);
        if (message && message->sharedContents && contentIndex >= 0
            && static_cast<size_t>(contentIndex) < message->sharedContents->size()) {
            mBrowser->updateDownloadState(messageId, contentIndex, "teliqDownloadStateComplete");
        }
    });
}

void ConversationHtmlView::onDownloadFailed(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t)
{
    guarded("onDownloadFailed", [&]() {
        const auto message = getMessage(conversationId, messageId);
        if (message && message->sharedContents && contentIndex >= 0
            && static_cast<size_t>(contentIndex) < message->sharedContents->size()) {
            mBrowser->updateDownloadState(messageId, contentIndex, "teliqDownloadStateFailed");
        }
    });
}

void ConversationHtmlView::onUploadProgress(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t progress)
{
    guarded("onUploadProgress", [&]() {
        if (!getMessage(conversationId, messageId)) {
            return;
        }
        mBrowser->updateUploadProgress(messageId, contentIndex, progress);
    });
}
