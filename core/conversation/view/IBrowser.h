// The page driver of one conversation web view: every change of the page is
// one call of a named script template, queued until the page has loaded and
// sent with the next flush.
#pragma once

#include "core/conversation/view/MainThreadExecutor.h"
#include "core/runtime/Guid.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class IResourceLoader;

class IBrowser {
public:
    using ScriptCallback = std::function<void(const std::string&)>;
    using Presences = std::vector<std::pair<teliq::guid, std::string>>;
    // (participant id, display name, external domain)
    using Participants = std::vector<std::tuple<teliq::guid, std::string, std::string>>;

    virtual ~IBrowser() = default;

    virtual std::shared_ptr<IResourceLoader> getResourceLoader() = 0;
    virtual void setHtml(const std::string& html) = 0;
    virtual void clean() = 0;
    // Evaluates at once, outside the queue and whatever the load state.
    virtual void runJavascript(const std::string& script, ScriptCallback callback) = 0;

    virtual void setInnerHtml(const std::string& selector, const std::string& html) = 0;
    virtual void setOuterHtml(const std::string& selector, const std::string& html) = 0;
    virtual void appendChild(const std::string& selector, const std::string& html) = 0;
    virtual void setAttribute(const std::string& selector, const std::string& attribute, const std::string& value) = 0;
    virtual void insertBefore(const std::string& selector, const std::string& html) = 0;
    virtual void insertAfter(const std::string& selector, const std::string& html) = 0;
    virtual void updateDownloadState(const teliq::guid& messageId, int contentIndex, const std::string& state) = 0;
    virtual void updateUploadProgress(const teliq::guid& messageId, int contentIndex, int progress) = 0;
    virtual void loadConversation(const teliq::guid& conversationId, const std::string& html, bool lastMessageInView,
        const teliq::guid& scrollAnchorId, int scrollOffset, bool flag)
        = 0;
    virtual void addMessages(const teliq::guid& conversationId, const std::string& html, const teliq::guid& anchorId,
        bool lastMessageInView, bool applicationInFocus)
        = 0;
    virtual void updateMessage(const teliq::guid& conversationId, const teliq::guid& oldMessageId,
        const teliq::guid& newMessageId, const teliq::guid& nextMessageId, const std::string& html, bool flag)
        = 0;
    virtual void replaceMessagesDiv(const teliq::guid& messageId, const std::string& html) = 0;
    virtual void updateReaders(const std::string& html) = 0;
    virtual void updatePresence(const teliq::guid& conversationId, const Presences& presences) = 0;
    virtual void updateContacts(const Participants& participants) = 0;
    virtual void updateExternalParicipantsList(bool visible) = 0;
    virtual void removeMessage(const teliq::guid& messageId) = 0;
    virtual void tombstoneMessage(const teliq::guid& messageId, const std::string& html) = 0;
    virtual void deleteMessageForRetention(const teliq::guid& messageId, const std::string& html) = 0;
    virtual void lockToBottom(bool lock) = 0;
    virtual void notifyNewMessagesOnBottom(const teliq::guid& bannerId) = 0;
    virtual void notifyNewMessagesOnTop(const teliq::guid& bannerId) = 0;
    virtual void notifyConversationHasNewActivity() = 0;
    virtual void updateAvatar(const std::string& contactId, const std::string& avatar) = 0;
    virtual void updateThumbnailImage(const teliq::guid& contentId, const teliq::guid& conversationId,
        const teliq::guid& messageId, unsigned int contentIndex, const std::string& image)
        = 0;
    virtual void displayThumbnailDownloadError(const teliq::guid& contentId) = 0;
    // Queues the page's static texts, then lets the queue run.
    virtual void setDocumentLoaded() = 0;
    // Flushes the queue: one evaluation for everything pending.
    virtual void serviceRenderQueue() = 0;
    virtual void refreshCurrentConversation() = 0;
    virtual void reloadConversation(
        const std::string& html, bool lastMessageInView, const teliq::guid& scrollAnchorId, int scrollOffset)
        = 0;
    virtual void shouldFireScrollEvents(bool shouldFire) = 0;
    virtual void notifyFetchMoreFailed(const teliq::guid& conversationId, bool backward) = 0;
    virtual void showFetchingMissingMessages(bool show) = 0;
    virtual void setTheme(const std::string& theme) = 0;
    virtual void setLastMessageLoaded() = 0;

    // Runs the task on the interface's main thread (the bridge's executor).
    virtual void postToMainThread(MainThreadTask task) = 0;
};
