// The page driver of one conversation web view: each view operation becomes
// one call of a named script template, queued on the view's script queue;
// loading and direct evaluation go to the web-view adapter.
#pragma once

#include "core/conversation/view/IBrowser.h"
#include "core/framework/ICoreFrameworkCallback.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>
#include <vector>

class IBrowserAdapter;
class ICoreFramework;
class IJavascriptQueue;

class Browser : public IBrowser {
public:
    // Asks the page for its logs when the framework wants diagnostics. The
    // framework may ask on any thread; the request is posted to the main
    // thread, where the queue lives.
    class BrowserDiagnostics : public ICoreFrameworkCallback {
    public:
        BrowserDiagnostics(std::shared_ptr<IResourceLoader> resourceLoader, std::shared_ptr<IJavascriptQueue> queue,
            MainThreadExecutor executor);

        void onRefreshTokenExpired() override { }
        void onCoreFrameworkInitialisationFailed() override { }
        void onApplicationDiagnosticsRequired() override;
        void onEmailVerificationSuccesful(bool, bool, const network::FennoxResponse&) override { }
        void onEmailVerificationFailed(EmailVerificationFailedReason, bool, const network::FennoxResponse&) override { }
        void onLoginAttempted(bool, bool) override { }
        void onApplicationStartupCompleted() override { }
        void onApplicationStartupFailed() override { }
        void onDatabaseResetCompleted() override { }
        void onFeatureFlagsUpdated() override { }
        void onCertPinningFailed() override { }
        void onFeedbackFileUploadSuccesful() override { }
        void onFeedbackFileUploadFailed(teliq::guid) override { }
        void onFeedbackRequestDeskUrlSuccesful(std::string) override { }
        void onFeedbackRequestDeskUrlFailed() override { }
        void onServerHealthRetrieved(std::string, ServerHealthStatus) override { }
        void onServerReachabilityCheckCompleted(ServersReachabilityStatus) override { }
        void onHalcynStateChanged(HalcynState) override { }
        void onDataWarehouseInitialized() override { }
        void onMediaEngineInitialized() override { }
        void onCrossLaunching() override { }

    private:
        std::shared_ptr<IResourceLoader> mResourceLoader;
        std::shared_ptr<IJavascriptQueue> mQueue;
        MainThreadExecutor mExecutor;
    };

    // Registers the template tables with the loader (the script table only
    // the first time) and the diagnostics with the framework. Without an
    // executor, posted tasks run at once on the caller's thread.
    Browser(teliq::handle<ICoreFramework> core, std::shared_ptr<IResourceLoader> resourceLoader,
        std::shared_ptr<IBrowserAdapter> browserAdapter, std::shared_ptr<IJavascriptQueue> queue,
        MainThreadExecutor executor = nullptr);

    std::shared_ptr<IResourceLoader> getResourceLoader() override { return mResourceLoader; }
    void setHtml(const std::string& html) override;
    void clean() override;
    void runJavascript(const std::string& script, ScriptCallback callback) override;

    void setInnerHtml(const std::string& selector, const std::string& html) override;
    void setOuterHtml(const std::string& selector, const std::string& html) override;
    void appendChild(const std::string& selector, const std::string& html) override;
    void setAttribute(const std::string& selector, const std::string& attribute, const std::string& value) override;
    void insertBefore(const std::string& selector, const std::string& html) override;
    void insertAfter(const std::string& selector, const std::string& html) override;
    void updateDownloadState(const teliq::guid& messageId, int contentIndex, const std::string& state) override;
    void updateUploadProgress(const teliq::guid& messageId, int contentIndex, int progress) override;
    void loadConversation(const teliq::guid& conversationId, const std::string& html, bool lastMessageInView,
        const teliq::guid& scrollAnchorId, int scrollOffset, bool flag) override;
    void addMessages(const teliq::guid& conversationId, const std::string& html, const teliq::guid& anchorId,
        bool lastMessageInView, bool applicationInFocus) override;
    void updateMessage(const teliq::guid& conversationId, const teliq::guid& oldMessageId,
        const teliq::guid& newMessageId, const teliq::guid& nextMessageId, const std::string& html, bool flag) override;
    void replaceMessagesDiv(const teliq::guid& messageId, const std::string& html) override;
    void updateReaders(const std::string& html) override;
    void updatePresence(const teliq::guid& conversationId, const Presences& presences) override;
    void updateContacts(const Participants& participants) override;
    void updateExternalParicipantsList(bool visible) override;
    void removeMessage(const teliq::guid& messageId) override;
    void tombstoneMessage(const teliq::guid& messageId, const std::string& html) override;
    void deleteMessageForRetention(const teliq::guid& messageId, const std::string& html) override;
    void lockToBottom(bool lock) override;
    void notifyNewMessagesOnBottom(const teliq::guid& bannerId) override;
    void notifyNewMessagesOnTop(const teliq::guid& bannerId) override;
    void notifyConversationHasNewActivity() override;
    void updateAvatar(const std::string& contactId, const std::string& avatar) override;
    void updateThumbnailImage(const teliq::guid& contentId, const teliq::guid& conversationId,
        const teliq::guid& messageId, unsigned int contentIndex, const std::string& image) override;
    void displayThumbnailDownloadError(const teliq::guid& contentId) override;
    void setDocumentLoaded() override;
    void serviceRenderQueue() override;
    void refreshCurrentConversation() override;
    void reloadConversation(
        const std::string& html, bool lastMessageInView, const teliq::guid& scrollAnchorId, int scrollOffset) override;
    void shouldFireScrollEvents(bool shouldFire) override;
    void notifyFetchMoreFailed(const teliq::guid& conversationId, bool backward) override;
    void showFetchingMissingMessages(bool show) override;
    void setTheme(const std::string& theme) override;
    void setLastMessageLoaded() override;
    void postToMainThread(MainThreadTask task) override;

    // Free text as the page's decoder expects it: Base64 of valid UTF-8,
    // every ill-formed byte sequence replaced by U+FFFD.
    static std::string encodeText(const std::string& text);
    static std::string toValidUtf8(const std::string& text);
    // The lower-case identifier text; empty for the null id.
    static std::string optionalId(const teliq::guid& id);
    // Selects one shared file of a message on the page.
    static std::string shareSelector(const teliq::guid& messageId, int contentIndex);

    const std::shared_ptr<BrowserDiagnostics>& diagnostics() const { return mDiagnostics; }

private:
    void queue(const std::string& name, const std::vector<std::string>& arguments);

    std::shared_ptr<IResourceLoader> mResourceLoader;
    std::shared_ptr<IBrowserAdapter> mBrowserAdapter;
    std::shared_ptr<IJavascriptQueue> mQueue;
    MainThreadExecutor mExecutor;
    std::shared_ptr<BrowserDiagnostics> mDiagnostics;
};
