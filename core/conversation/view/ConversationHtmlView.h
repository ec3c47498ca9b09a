// The controller of one conversation web view for the length of one bridge
// call: renders rooms and their changes into the page through IBrowser,
// keeps the room's paging window (ConvContext) in step with what the page
// shows, asks for more history when the window reaches the end of what is
// known, and answers the page's requests. It holds no state of its own;
// what lasts lives in the browser, the context manager and the switch
// telemetry. Its destructor flushes the page's script queue, so each bridge
// call reaches the page as one evaluation.
//
// Every public operation is an entry point: an expired service or framework
// handle met inside it is logged and ends that operation only.
#pragma once

#include "core/conversation/view/IJavascriptRequestHandler.h"
#include "core/conversation/view/SwitchingDiagnostics.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"
#include "core/runtime/RootLogger.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ConvContext;
class ConvContextManager;
class ConversationSwitchTelemetry;
class IBrowser;
class IContactService;
class IConversationService;
class ICoreFramework;
class IImageService;
class IImageUtils;
class IResourceLoader;
class MessageBuilder;
namespace model {
class Contact;
class Conversation;
struct Image;
struct Message;
} // namespace model

class ConversationHtmlView : public IJavascriptRequestHandler {
public:
    using MessagePtr = std::shared_ptr<model::Message>;
    using Messages = std::vector<MessagePtr>;
    using ConversationPtr = std::shared_ptr<model::Conversation>;
    using Presences = std::vector<std::pair<teliq::guid, std::string>>;

    ConversationHtmlView(std::shared_ptr<IBrowser> browser, std::shared_ptr<IResourceLoader> resourceLoader,
        teliq::handle<ICoreFramework> coreFramework, std::shared_ptr<ConvContextManager> contextManager,
        std::shared_ptr<IImageUtils> imageUtils, std::shared_ptr<ConversationSwitchTelemetry> switchTelemetry);
    ~ConversationHtmlView() override;

    ConversationHtmlView(const ConversationHtmlView&) = delete;
    ConversationHtmlView& operator=(const ConversationHtmlView&) = delete;

    // Page and message flow.
    void loadHtml();
    void refreshCurrentConversation();
    // New messages were stored for a room: render what belongs in its window.
    void addMessages(const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds);
    // Renders the messages as groups, inserted before the group that follows
    // each run when `insert` is set, else appended.
    void addMessages(const teliq::guid& conversationId, const Messages& messages, bool insert);
    // Grows the window by one block, asking the server for history when no
    // further block is known and `fetchNextIfReq` is set.
    void loadMoreMessages(const teliq::guid& conversationId, bool backward, bool fetchNextIfReq);
    MessagePtr getMessage(const teliq::guid& conversationId, const teliq::guid& messageId);
    void updatePreviewImage(const teliq::guid& conversationId, const MessagePtr& message, unsigned int contentIndex,
        const std::shared_ptr<model::Image>& image);
    static Messages getRenderableMessages(
        const MessageBuilder& builder, const ConversationPtr& conversation, const std::vector<teliq::guid>& ids);

    // Message changes.
    void onMessagesChanged(const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds);
    void onMessageIdChanged(
        const teliq::guid& conversationId, const teliq::guid& newMessageId, const teliq::guid& oldMessageId);
    void onConversationChanged(const teliq::guid& conversationId);
    // Only the room the page shows moves the indicator.
    void onMissingMessagesChanged(const teliq::guid& conversationId, bool isMissingMessages);
    void shouldFireScrollEvents(bool shouldFire);

    // Thumbnails, readers, participants, presence and avatars.
    void onThumbnailPreviewChanged(const teliq::guid& conversationId, const teliq::guid& messageId,
        uint32_t contentIndex, const std::shared_ptr<model::Image>& image);
    void onThumbnailChanged(const teliq::guid& conversationId, const teliq::guid& messageId, uint32_t contentIndex);
    void onThumbnailDownloadFailed(
        const teliq::guid& conversationId, const teliq::guid& messageId, uint32_t contentIndex);
    void onReadersChanged(const teliq::guid& conversationId);
    void onParticipantStatusChanged(const teliq::guid& conversationId);
    void onUpdatePresence(const teliq::guid& conversationId, Presences presences);
    void onAvatarChanged(const teliq::guid& conversationId, const teliq::guid& contactId);

    // File transfers.
    void onDownloadProgress(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t progress);
    void onDownloadComplete(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex,
        const std::string& downloadFileName);
    void onDownloadFailed(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t errorCode);
    void onUploadProgress(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, int32_t progress);

    // Request handlers, loading and page HTML: ConversationHtmlViewRequests*.cpp
    void startDownload(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex, bool launchWhenDone) override;
    void findDownloadFile(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex) override;
    void previewFile(const FileDownloadManagerPtr& fileDownloadManager, const teliq::guid& conversationId,
        const teliq::guid& messageId, int32_t contentIndex) override;
    void startOneToOneConversation(const std::string& participantId) override;
    void goToRoom(const teliq::guid& conversationId) override;
    void requestMoreMessages(const teliq::guid& conversationId, bool backward) override;
    void notifyConversationLoadComplete(
        const teliq::guid& conversationId, const SwitchingDiagnostics& diagnostics) override;
    void retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    void rememberConversationState(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset,
        bool clearNewMessageBanner) override;
    void jumpToMeeting(const std::string& meetingId, int64_t startTime) override;
    void onLinkClicked(const std::string& link, const std::string& action) override;
    void deleteMessage(const teliq::guid& messageId) override;
    void scrollTo(const teliq::guid& conversationId, const teliq::guid& messageId,
        const teliq::guid& newMessageBannerIdPosition, int32_t scrollOffset) override;
    void reportLockedToBottom(const teliq::guid& conversationId, bool isLockedToBottom, const std::string& messageId,
        int32_t offset) override;
    void requestConversationRefresh(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t offset) override;
    void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    void copyToClipboard(const std::string& text) override;
    void avatarMouseEvent(const std::string& eventType, const std::string& participantId, int32_t left, int32_t top,
        int32_t width, int32_t height) override;
    void scrollEvent(int32_t scrollX, int32_t scrollY) override;
    void subscribePresence(const teliq::guid& conversationId, const std::vector<teliq::guid>& participantIds) override;

    // Replaces the page with the room and records it as the room shown
    // (ConvContextManager::setDisplayedConversationId).
    void loadConversation(const teliq::guid& conversationId);
    bool shouldDisplayConversation(const teliq::guid& conversationId);
    // The HTML of the room's first view; resets the room's window to it.
    std::string getConversationHtml(const teliq::guid& conversationId, const teliq::guid& unused);
    std::string getReadersDiv(const teliq::guid& conversationId);
    void updateExternalParicipantsList(const teliq::guid& conversationId);
    void updateAvatarsAndPreviews(const teliq::guid& conversationId);
    void updateReaderAvatars(const teliq::guid& conversationId);
    // False only for the signed-in user without `drawUser`; true otherwise.
    bool updateAvatar(const std::shared_ptr<model::Contact>& contact, bool drawUser);
    // End of the request side

private:
    // Runs one entry operation; an expired handle ends it with a log line.
    template <typename F> void guarded(const char* operation, F&& body);
    template <typename R, typename F> R guardedValue(const char* operation, R fallback, F&& body);

    ConversationPtr getConversation(const teliq::guid& conversationId) const;
    std::shared_ptr<ConvContext> getConvContext(const teliq::guid& conversationId) const;
    // The first position of the id in the context's effective view, or -1.
    static long positionInView(const ConvContext& context, const teliq::guid& messageId);
    // Avatars and previews of the changed messages that are in view.
    void updateAvatarsAndPreviews(const teliq::guid& conversationId, const std::vector<teliq::guid>& messageIds);
    void updateAvatarOnce(const std::shared_ptr<model::Contact>& contact, bool force, std::set<teliq::guid>& done);
    static std::string shareSelector(const teliq::guid& messageId, int32_t contentIndex);

    // Request handlers, loading and page HTML: ConversationHtmlViewRequests*.cpp
    // Requests act only on the room the page shows; the request's name goes
    // into the line that logs a refusal.
    bool isDisplayedConversation(const teliq::guid& conversationId, const char* request) const;
    // The message, when the room is the one shown and holds it; else null.
    MessagePtr getDisplayedMessage(const teliq::guid& conversationId, const teliq::guid& messageId, const char* request);
    // Whether the page shows the missing-messages indicator for the room.
    bool isFetchingMissingMessages(const ConversationPtr& conversation);
    // Readers row, external-participants notice, avatars and previews.
    void updateSidePanels(const teliq::guid& conversationId);
    void requestConfirmedCall(const std::string& address, const std::string& origin, bool personalRoom);
    void openLink(const std::string& link, const std::string& action);
    // End of the request side

    std::shared_ptr<IBrowser> mBrowser;
    std::shared_ptr<IResourceLoader> mResourceLoader;
    std::shared_ptr<ConvContextManager> mContextManager;
    std::shared_ptr<IImageUtils> mImageUtils;
    std::shared_ptr<ConversationSwitchTelemetry> mSwitchTelemetry;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IImageService> mImageService;
    teliq::handle<IConversationService> mConversationService;
    teliq::handle<IContactService> mContactService;
};

namespace view_detail {
// How deep the running thread is in the view's entry points: only the
// outermost one catches, so an expired handle ends the whole operation.
inline thread_local int gViewEntryDepth = 0;
struct ViewEntry {
    ViewEntry() { ++gViewEntryDepth; }
    ~ViewEntry() { --gViewEntryDepth; }
    ViewEntry(const ViewEntry&) = delete;
    ViewEntry& operator=(const ViewEntry&) = delete;
    bool outermost() const { return gViewEntryDepth == 1; }
};
} // namespace view_detail

template <typename F> void ConversationHtmlView::guarded(const char* operation, F&& body)
{
    view_detail::ViewEntry entry;
    if (!entry.outermost()) {
        body();
        return;
    }
    try {
        body();
    } catch (const teliq::expired_reference_exception& error) {
        TELIQ_LOG(Warn, std::string("ConversationHtmlView::") + operation + " stopped: " + error.what());
    }
}

template <typename R, typename F> R ConversationHtmlView::guardedValue(const char* operation, R fallback, F&& body)
{
    view_detail::ViewEntry entry;
    if (!entry.outermost()) {
        return body();
    }
    try {
        return body();
    } catch (const teliq::expired_reference_exception& error) {
        TELIQ_LOG(Warn, std::string("ConversationHtmlView::") + operation + " stopped: " + error.what());
        return fallback;
    }
}
