// The receiver of the conversation page's requests, one operation per
// request method; `handleRequest` decodes a batch and calls them in order.
#pragma once

#include "core/conversation/view/SwitchingDiagnostics.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IFileDownloadManager;

class IJavascriptRequestHandler {
public:
    using FileDownloadManagerPtr = std::shared_ptr<IFileDownloadManager>;

    virtual ~IJavascriptRequestHandler() = default;

    virtual void startDownload(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex, bool launchWhenDone)
        = 0;
    virtual void findDownloadFile(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    virtual void previewFile(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    virtual void startOneToOneConversation(const std::string& participantId) = 0;
    virtual void goToRoom(const teliq::guid& conversationId) = 0;
    virtual void requestMoreMessages(const teliq::guid& conversationId, bool backward) = 0;
    virtual void notifyConversationLoadComplete(
        const teliq::guid& conversationId, const SwitchingDiagnostics& diagnostics)
        = 0;
    virtual void retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId) = 0;
    virtual void rememberConversationState(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset, bool clearNewMessageBanner)
        = 0;
    virtual void jumpToMeeting(const std::string& meetingId, int64_t startTime) = 0;
    virtual void onLinkClicked(const std::string& link, const std::string& action) = 0;
    virtual void deleteMessage(const teliq::guid& messageId) = 0;
    virtual void scrollTo(const teliq::guid& conversationId, const teliq::guid& messageId,
        const teliq::guid& newMessageBannerIdPosition, int32_t scrollOffset)
        = 0;
    virtual void reportLockedToBottom(
        const teliq::guid& conversationId, bool isLockedToBottom, const std::string& messageId, int32_t offset)
        = 0;
    virtual void requestConversationRefresh(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset)
        = 0;
    virtual void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    virtual void avatarMouseEvent(const std::string& eventType, const std::string& participantId, int32_t left,
        int32_t top, int32_t width, int32_t height)
        = 0;
    virtual void scrollEvent(int32_t scrollX, int32_t scrollY) = 0;
    virtual void subscribePresence(const teliq::guid& conversationId, const std::vector<teliq::guid>& participantIds)
        = 0;
};
