// Recording doubles for the request side of the conversation view: a page
// driver that records every page call, a resource loader that records the
// page actions and holds the user's pending confirmations, a download
// manager, and a conversation service that holds real rooms.
#pragma once

#include "core/constants/ConversationTemplates.h"
#include "core/conversation/IFileDownloadManager.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/IImageUtils.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/model/IImageService.h"
#include "core/model/Image.h"
#include "core/runtime/ITelemetryService.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace view_test {

// One recorded call: its name and its arguments as text.
struct Call {
    std::string name;
    std::vector<std::string> args;

    std::string arg(size_t i) const { return i < args.size() ? args[i] : std::string(); }
};

class CallLog {
public:
    void record(std::string name, std::vector<std::string> args = {})
    {
        calls.push_back({std::move(name), std::move(args)});
    }
    std::vector<Call> named(const std::string& name) const
    {
        std::vector<Call> found;
        for (const auto& call : calls) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& call : calls)
            result.push_back(call.name);
        return result;
    }
    void clear() { calls.clear(); }

    std::vector<Call> calls;
};

inline std::string flag(bool value)
{
    return value ? "true" : "false";
}

class RecordingBrowser : public IBrowser {
public:
    CallLog log;
    std::shared_ptr<IResourceLoader> loader;

    std::shared_ptr<IResourceLoader> getResourceLoader() override { return loader; }
    void setHtml(const std::string& html) override { log.record("setHtml", {html}); }
    void clean() override { log.record("clean"); }
    void runJavascript(const std::string& script, ScriptCallback) override { log.record("runJavascript", {script}); }
    void setInnerHtml(const std::string& selector, const std::string& html) override
    {
        log.record("setInnerHtml", {selector, html});
    }
    void setOuterHtml(const std::string& selector, const std::string& html) override
    {
        log.record("setOuterHtml", {selector, html});
    }
    void appendChild(const std::string& selector, const std::string& html) override
    {
        log.record("appendChild", {selector, html});
    }
    void setAttribute(const std::string& selector, const std::string& attribute, const std::string& value) override
    {
        log.record("setAttribute", {selector, attribute, value});
    }
    void insertBefore(const std::string& selector, const std::string& html) override
    {
        log.record("insertBefore", {selector, html});
    }
    void insertAfter(const std::string& selector, const std::string& html) override
    {
        log.record("insertAfter", {selector, html});
    }
    void updateDownloadState(const teliq::guid& messageId, int contentIndex, const std::string& state) override
    {
        log.record("updateDownloadState", {messageId.toTeliqString(), std::to_string(contentIndex), state});
    }
    void updateUploadProgress(const teliq::guid& messageId, int contentIndex, int progress) override
    {
        log.record("updateUploadProgress",
            {messageId.toTeliqString(), std::to_string(contentIndex), std::to_string(progress)});
    }
    void loadConversation(const teliq::guid& conversationId, const std::string& html, bool lastMessageInView,
        const teliq::guid& scrollAnchorId, int scrollOffset, bool flagValue) override
    {
        log.record("loadConversation",
            {conversationId.toTeliqString(), html, flag(lastMessageInView), scrollAnchorId.toTeliqString(),
                std::to_string(scrollOffset), flag(flagValue)});
    }
    void addMessages(const teliq::guid& conversationId, const std::string& html, const teliq::guid& anchorId,
        bool lastMessageInView, bool applicationInFocus) override
    {
        log.record("addMessages",
            {conversationId.toTeliqString(), html, anchorId.toTeliqString(), flag(lastMessageInView),
                flag(applicationInFocus)});
    }
    void updateMessage(const teliq::guid& conversationId, const teliq::guid& oldMessageId,
        const teliq::guid& newMessageId, const teliq::guid& nextMessageId, const std::string& html,
        bool flagValue) override
    {
        log.record("updateMessage",
            {conversationId.toTeliqString(), oldMessageId.toTeliqString(), newMessageId.toTeliqString(),
                nextMessageId.toTeliqString(), html, flag(flagValue)});
    }
    void replaceMessagesDiv(const teliq::guid& messageId, const std::string& html) override
    {
        log.record("replaceMessagesDiv", {messageId.toTeliqString(), html});
    }
    void updateReaders(const std::string& html) override { log.record("updateReaders", {html}); }
    void updatePresence(const teliq::guid& conversationId, const Presences&) override
    {
        log.record("updatePresence", {conversationId.toTeliqString()});
    }
    void updateContacts(const Participants&) override { log.record("updateContacts"); }
    void updateExternalParicipantsList(bool visible) override
    {
        log.record("updateExternalParicipantsList", {flag(visible)});
    }
    void removeMessage(const teliq::guid& messageId) override
    {
        log.record("removeMessage", {messageId.toTeliqString()});
    }
    void tombstoneMessage(const teliq::guid& messageId, const std::string& html) override
    {
        log.record("tombstoneMessage", {messageId.toTeliqString(), html});
    }
    void deleteMessageForRetention(const teliq::guid& messageId, const std::string& html) override
    {
        log.record("deleteMessageForRetention", {messageId.toTeliqString(), html});
    }
    void lockToBottom(bool lock) override { log.record("lockToBottom", {flag(lock)}); }
    void notifyNewMessagesOnBottom(const teliq::guid& bannerId) override
    {
        log.record("notifyNewMessagesOnBottom", {bannerId.toTeliqString()});
    }
    void notifyNewMessagesOnTop(const teliq::guid& bannerId) override
    {
        log.record("notifyNewMessagesOnTop", {bannerId.toTeliqString()});
    }
    void notifyConversationHasNewActivity() override { log.record("notifyConversationHasNewActivity"); }
    void updateAvatar(const std::string& contactId, const std::string& avatar) override
    {
        log.record("updateAvatar", {contactId, avatar});
    }
    void updateThumbnailImage(const teliq::guid& contentId, const teliq::guid& conversationId,
        const teliq::guid& messageId, unsigned int contentIndex, const std::string& image) override
    {
        log.record("updateThumbnailImage",
            {contentId.toTeliqString(), conversationId.toTeliqString(), messageId.toTeliqString(),
                std::to_string(contentIndex), image});
    }
    void displayThumbnailDownloadError(const teliq::guid& contentId) override
    {
        log.record("displayThumbnailDownloadError", {contentId.toTeliqString()});
    }
    void setDocumentLoaded() override { log.record("setDocumentLoaded"); }
    void serviceRenderQueue() override { log.record("serviceRenderQueue"); }
    void refreshCurrentConversation() override { log.record("refreshCurrentConversation"); }
    void reloadConversation(
        const std::string& html, bool lastMessageInView, const teliq::guid& scrollAnchorId, int scrollOffset) override
    {
        log.record("reloadConversation",
            {html, flag(lastMessageInView), scrollAnchorId.toTeliqString(), std::to_string(scrollOffset)});
    }
    void shouldFireScrollEvents(bool shouldFire) override { log.record("shouldFireScrollEvents", {flag(shouldFire)}); }
    void notifyFetchMoreFailed(const teliq::guid& conversationId, bool backward) override
    {
        log.record("notifyFetchMoreFailed", {conversationId.toTeliqString(), flag(backward)});
    }
    void showFetchingMissingMessages(bool show) override { log.record("showFetchingMissingMessages", {flag(show)}); }
    void setTheme(const std::string& theme) override { log.record("setTheme", {theme}); }
    void setLastMessageLoaded() override { log.record("setLastMessageLoaded"); }
    void postToMainThread(MainThreadTask task) override
    {
        if (task)
            task();
    }
};

// English texts and the landed templates; records the page actions and keeps
// each confirmation the user has not answered yet.
class RecordingResourceLoader : public EnglishResourceLoader {
public:
    CallLog log;
    // The pending questions, in order: the call's address or the file link,
    // and what a yes runs.
    std::vector<std::pair<std::string, std::function<void()>>> pendingConfirmations;

    // The landed templates; once the loader is shared (the store keeps a
    // weak reference to its loader).
    void addTemplates()
    {
        setJavascriptTemplates(ConversationTemplates::javascriptTemplates);
        addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
        addHtmlTemplates(ConversationTemplates::readersBuilderTemplates);
    }

    // The user says yes to the oldest question.
    void answerYes()
    {
        auto pending = std::move(pendingConfirmations.front());
        pendingConfirmations.erase(pendingConfirmations.begin());
        if (pending.second)
            pending.second();
    }
    // The user says no: the question goes away, nothing runs.
    void answerNo() { pendingConfirmations.erase(pendingConfirmations.begin()); }

    void processOnClickForLinkInMessage(const std::string& link, const std::string& action) override
    {
        log.record("processOnClickForLinkInMessage", {link, action});
    }
    void startOneToOneConversation(const teliq::guid& person) override
    {
        log.record("startOneToOneConversation", {person.toTeliqString()});
    }
    void previewFile(const teliq::guid& room, const teliq::guid& message, int contentIndex) override
    {
        log.record("previewFile", {room.toTeliqString(), message.toTeliqString(), std::to_string(contentIndex)});
    }
    void goToRoom(const teliq::guid& room) override { log.record("goToRoom", {room.toTeliqString()}); }
    void goToMeeting(const std::string& meetingId, int64_t startTime) override
    {
        log.record("goToMeeting", {meetingId, std::to_string(startTime)});
    }
    void deleteMessage(const teliq::guid& message) override { log.record("deleteMessage", {message.toTeliqString()}); }
    void copyToClipboard(const std::string& text) override { log.record("copyToClipboard", {text}); }
    void avatarMouseEvent(
        const std::string& eventType, const teliq::guid& person, int left, int top, int width, int height) override
    {
        log.record("avatarMouseEvent",
            {eventType, person.toTeliqString(), std::to_string(left), std::to_string(top), std::to_string(width),
                std::to_string(height)});
    }
    void scrollEvent(int horizontal, int vertical) override
    {
        log.record("scrollEvent", {std::to_string(horizontal), std::to_string(vertical)});
    }
    void subscribePresence(const teliq::guid& room, const std::vector<teliq::guid>& people) override
    {
        std::vector<std::string> args{room.toTeliqString()};
        for (const auto& person : people)
            args.push_back(person.toTeliqString());
        log.record("subscribePresence", args);
    }
    // A yes places the call (recorded as "call"), then runs `placed`.
    void confirmCall(const std::string& address, const std::string& origin, std::function<void()> placed) override
    {
        log.record("confirmCall", {address, origin});
        pendingConfirmations.emplace_back(address, [this, address, origin, placed] {
            log.record("call", {address, origin});
            if (placed)
                placed();
        });
    }
    void confirmOpenFileLink(const std::string& link, std::function<void()> confirmed) override
    {
        log.record("confirmOpenFileLink", {link});
        pendingConfirmations.emplace_back(link, std::move(confirmed));
    }
};

class RecordingFileDownloadManager : public IFileDownloadManager {
public:
    CallLog log;

    void downloadFile(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex,
        bool launchWhenDone) override
    {
        log.record("downloadFile",
            {conversationId.toTeliqString(), messageId.toTeliqString(), std::to_string(contentIndex),
                flag(launchWhenDone)});
    }
    bool launchFile(const std::string& path, const teliq::guid& conversationId, const teliq::guid& messageId,
        int32_t contentIndex, bool downloadIfMissing) override
    {
        log.record("launchFile",
            {path, conversationId.toTeliqString(), messageId.toTeliqString(), std::to_string(contentIndex),
                flag(downloadIfMissing)});
        return true;
    }
    bool getSharedContentDownloadInProgress(const teliq::guid&, const teliq::guid&, int32_t) override { return false; }
    bool getSharedContentLaunchAfterDownload(const teliq::guid&, const teliq::guid&, int32_t) override { return false; }
    void setSharedContentLaunchAfterDownload(const teliq::guid&, const teliq::guid&, int32_t, bool) override { }
    void clearSharedContentLaunchAfterDownload(const teliq::guid&, const teliq::guid&, int32_t) override { }
    void onDownloadFailed(const teliq::guid&, const teliq::guid&, int32_t) override { }
    void onDownloadComplete(const teliq::guid&, const teliq::guid&, int32_t, const std::string&) override { }
};

// Holds real rooms; records what the view asks of the service.
class RoomsConversationService : public FakeConversationService {
public:
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
    CallLog log;
    bool vectorClocks = false;
    bool expressive = false;

    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        const auto found = rooms.find(id);
        return found == rooms.end() ? nullptr : found->second;
    }
    bool isVectorClocksEnabled() override { return vectorClocks; }
    bool isExpressiveMessagingFeatureFlagEnabled() override { return expressive; }
    void retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId) override
    {
        log.record("retrySendMessage", {conversationId.toTeliqString(), messageId.toTeliqString()});
    }
    void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) override
    {
        log.record("toggleMessageFlag", {conversationId.toTeliqString(), messageId.toTeliqString()});
    }
    void markConversationRead(const teliq::guid& conversationId, const teliq::guid& messageId) override
    {
        log.record("markConversationRead", {conversationId.toTeliqString(), messageId.toTeliqString()});
    }
    void fetchMoreMessages(const teliq::guid& conversationId, const teliq::guid& messageId, bool backward,
        std::function<void(bool)>) override
    {
        log.record("fetchMoreMessages", {conversationId.toTeliqString(), messageId.toTeliqString(), flag(backward)});
    }
};

class RecordingTelemetryService : public ITelemetryService {
public:
    struct Event {
        std::string type;
        std::shared_ptr<model::TelemetryEventNode> node;
    };
    std::vector<Event> sent;
    std::vector<Event> introduced;
    CallLog log;

    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category, bool, bool, bool, bool) override
    {
        sent.push_back({eventType, node});
        log.record("sendEvent", {eventType, std::to_string(category)});
    }
    void introduceEvent(const std::string& recordName, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category) override
    {
        introduced.push_back({eventType, node});
        log.record("introduceEvent", {recordName, recordId, eventType, std::to_string(category)});
    }
    void updateInteger(
        const std::string& recordName, const std::string& recordId, const std::string& key, int value, bool) override
    {
        log.record("updateInteger", {recordName, recordId, key, std::to_string(value)});
    }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string& recordName, const std::string& recordId, bool, bool, bool) override
    {
        log.record("markEventSubmittable", {recordName, recordId});
    }
};

// Avatars are found for everybody; the encoder names the contact.
class FakeImageService : public IImageService {
public:
    CallLog log;

    void registerCallback(const std::shared_ptr<IImageServiceCallback>&) override { }
    bool isAvatarExpired(const teliq::guid&) override { return false; }
    std::shared_ptr<model::Image> getAvatar(const teliq::guid& userId, model::ImageSize, bool) override
    {
        log.record("getAvatar", {userId.toTeliqString()});
        return nullptr;
    }
    std::shared_ptr<model::Image> getRoomAvatar(const teliq::guid&, bool) override { return nullptr; }
    void uploadRoomAvatar(const teliq::guid&, const std::shared_ptr<model::Image>&, std::function<void(bool)>) override
    {
    }
    void removeRoomAvatar(const teliq::guid&) override { }
    void expireRoomAvatar(const teliq::guid&) override { }
    std::shared_ptr<model::Image> getContentThumbnail(const teliq::guid&, const teliq::guid&, unsigned) override
    {
        return nullptr;
    }
    void getContentPreview(teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex, unsigned) override
    {
        log.record("getContentPreview",
            {conversationId.toTeliqString(), messageId.toTeliqString(), std::to_string(contentIndex)});
    }
    void removeImagesAssociatedWithMessage(const teliq::guid&, const teliq::guid&) override { }
    void uploadSelfAvatar(const std::vector<uint8_t>&, std::function<void(int, UploadStatus)>) override { }
    void downloadCoBrandingImage(CoBrandingType, std::function<void(std::shared_ptr<model::Image>, int)>) override { }
    unsigned getAvatarSize(model::ImageSize size) const override { return size == model::ImageSize::Large ? 240 : 80; }
    unsigned getRoomAvatarMaximumSizeInBytes() const override { return 1048576; }
};

class FakeImageUtils : public IImageUtils {
public:
    std::string getImageEncoded(const std::shared_ptr<model::Image>&) override { return "data:image/png;base64,AA=="; }
    std::string getPreviewImageEncoded(
        const teliq::guid&, const std::shared_ptr<model::Message>& message, unsigned int contentIndex) override
    {
        return "preview:" + message->messageId.toTeliqString() + ":" + std::to_string(contentIndex);
    }
    std::string getDecoratedAvatarForContactEncoded(
        const std::shared_ptr<model::Image>&, const std::shared_ptr<model::Contact>& contact) override
    {
        return contact ? "avatar:" + contact->getId().toTeliqString() : std::string();
    }
};

// The framework of the view tests: rooms, telemetry, images and settings.
class ViewCoreFramework : public FakeCoreFramework {
public:
    std::shared_ptr<RoomsConversationService> rooms = std::make_shared<RoomsConversationService>();
    std::shared_ptr<RecordingTelemetryService> telemetry = std::make_shared<RecordingTelemetryService>();
    std::shared_ptr<FakeImageService> images = std::make_shared<FakeImageService>();
    std::map<std::string, std::string> settings;

    ViewCoreFramework() { conversations = rooms; }

    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return std::shared_ptr<ITelemetryService>(telemetry);
    }
    teliq::handle<IImageService> getImageService() override { return std::shared_ptr<IImageService>(images); }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)>) override
    {
        const auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    }
};

} // namespace view_test
