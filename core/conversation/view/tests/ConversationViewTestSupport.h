// Test support of the conversation view: a web-view adapter that records the
// batches the page would run, the view's services (rooms kept in memory with
// their intervals, recorded read marks and history fetches, images, avatars
// and previews), a world holding one web view's lasting objects (browser,
// queue, context manager, switch telemetry) and helpers that turn a batch
// back into the page calls it carries, with encoded texts decoded.
#pragma once

#include "core/conversation/view/Browser.h"
#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/ConversationHtmlView.h"
#include "core/conversation/view/ConversationSwitchTelemetry.h"
#include "core/conversation/view/IBrowserAdapter.h"
#include "core/conversation/view/IImageUtils.h"
#include "core/conversation/view/JavascriptQueue.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/framework/ICoreFrameworkCallback.h"
#include "core/model/IImageService.h"
#include "core/model/Image.h"
#include "core/model/Interval.h"
#include "core/runtime/Base64.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace view_test {

class RecordingBrowserAdapter : public IBrowserAdapter {
public:
    std::vector<std::string> documents;
    std::vector<std::string> batches; // evaluations without a result callback
    std::vector<std::string> direct; // evaluations with one
    int cleans = 0;
    std::string directResult;

    void setHtml(const std::string& html) override { documents.push_back(html); }
    void runJavascript(const std::string& script, ScriptCallback callback) override
    {
        if (!callback) {
            batches.push_back(script);
            return;
        }
        direct.push_back(script);
        callback(directResult);
    }
    void clean() override { ++cleans; }
};

// The page calls of a batch, oldest first, each with its encoded texts
// decoded and put between single quotes.
inline std::string decodeEncodedSlots(std::string script)
{
    static const std::string open = "decodeURIComponent(escape(window.atob('";
    static const std::string close = "')))";
    size_t at = 0;
    while ((at = script.find(open, at)) != std::string::npos) {
        const size_t start = at + open.size();
        const size_t end = script.find(close, start);
        if (end == std::string::npos) {
            break;
        }
        const auto bytes = base64Decode(script.substr(start, end - start));
        const std::string text(bytes.begin(), bytes.end());
        script.replace(at, end + close.size() - at, "'" + text + "'");
        at += text.size() + 2;
    }
    return script;
}

inline std::vector<std::string> callsOf(const std::string& batch)
{
    static const std::string open = "renderQueue.enqueue(function () { ";
    std::vector<std::string> calls;
    size_t at = 0;
    while ((at = batch.find(open, at)) != std::string::npos) {
        const size_t start = at + open.size();
        const size_t end = batch.find(" }, \"", start);
        if (end == std::string::npos) {
            break;
        }
        calls.push_back(decodeEncodedSlots(batch.substr(start, end - start)));
        at = end;
    }
    return calls;
}

// The rooms the view reads, with the marks and fetches it asks for.
class ViewConversationService : public FakeConversationService {
public:
    struct Fetch {
        teliq::guid conversationId;
        teliq::guid anchor;
        int64_t time = 0;
        bool backward = false;
        std::function<void(bool)> completion;
    };

    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
    std::vector<std::pair<teliq::guid, teliq::guid>> readMarks;
    std::vector<Fetch> fetches;

    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        const auto found = rooms.find(id);
        return found == rooms.end() ? nullptr : found->second;
    }
    void markConversationRead(const teliq::guid& conversationId, const teliq::guid& messageId) override
    {
        readMarks.emplace_back(conversationId, messageId);
    }
    void fetchMoreMessages(const teliq::guid& conversationId, const teliq::guid& messageId, bool backward,
        std::function<void(bool)> completion) override
    {
        fetches.push_back({conversationId, messageId, 0, backward, std::move(completion)});
    }
    void fetchMoreMessages(
        const teliq::guid& conversationId, int64_t time, bool backward, std::function<void(bool)> completion) override
    {
        fetches.push_back({conversationId, teliq::guid(), time, backward, std::move(completion)});
    }
};

class ViewImageService : public IImageService {
public:
    struct Preview {
        teliq::guid conversationId;
        teliq::guid messageId;
        unsigned contentIndex = 0;
        unsigned page = 0;
    };
    std::vector<Preview> previews;
    std::vector<teliq::guid> avatarsAsked;

    void registerCallback(const std::shared_ptr<IImageServiceCallback>&) override { }
    bool isAvatarExpired(const teliq::guid&) override { return false; }
    std::shared_ptr<model::Image> getAvatar(const teliq::guid& userId, model::ImageSize, bool) override
    {
        avatarsAsked.push_back(userId);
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
    void getContentPreview(teliq::guid conversationId, teliq::guid messageId, unsigned index, unsigned page) override
    {
        previews.push_back({conversationId, messageId, index, page});
    }
    void removeImagesAssociatedWithMessage(const teliq::guid&, const teliq::guid&) override { }
    void uploadSelfAvatar(const std::vector<uint8_t>&, std::function<void(int, UploadStatus)>) override { }
    void downloadCoBrandingImage(CoBrandingType, std::function<void(std::shared_ptr<model::Image>, int)>) override { }
    unsigned getAvatarSize(model::ImageSize) const override { return 80; }
    unsigned getRoomAvatarMaximumSizeInBytes() const override { return 1048576; }
};

class ViewImageUtils : public IImageUtils {
public:
    // Thumbnail texts by (message id, content index); none by default.
    std::map<std::pair<teliq::guid, unsigned>, std::string> thumbnails;

    std::string getImageEncoded(const std::shared_ptr<model::Image>& image) override
    {
        return image ? "data:image/gif;base64,R0lG" : std::string();
    }
    std::string getPreviewImageEncoded(
        const teliq::guid&, const std::shared_ptr<model::Message>& message, unsigned int contentIndex) override
    {
        const auto found = thumbnails.find({message->messageId, contentIndex});
        return found == thumbnails.end() ? std::string() : found->second;
    }
    std::string getDecoratedAvatarForContactEncoded(
        const std::shared_ptr<model::Image>&, const std::shared_ptr<model::Contact>& contact) override
    {
        return "data:image/png;base64," + contact->getId().toTeliqString().substr(24);
    }
};

// Telemetry that keeps what it is handed.
class RecordingTelemetry : public ITelemetryService {
public:
    struct Record {
        std::string name;
        std::string id;
        std::shared_ptr<model::TelemetryEventNode> node;
        std::string eventType;
        bool submitted = false;
    };
    std::vector<Record> records;

    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string&,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
    }
    void introduceEvent(const std::string& name, const std::string& id,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory) override
    {
        records.push_back({name, id, node, eventType, false});
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string& name, const std::string& id, bool, bool, bool) override
    {
        for (auto& record : records) {
            if (record.name == name && record.id == id) {
                record.submitted = true;
            }
        }
    }
};

class ViewCore : public FakeCoreFramework, public NotificationHelper<ICoreFrameworkCallback> {
public:
    std::shared_ptr<ViewConversationService> rooms = std::make_shared<ViewConversationService>();
    std::shared_ptr<ViewImageService> images = std::make_shared<ViewImageService>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();

    teliq::handle<IConversationService> getConversationService() override
    {
        return std::shared_ptr<IConversationService>(rooms);
    }
    teliq::handle<IImageService> getImageService() override { return std::shared_ptr<IImageService>(images); }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return std::shared_ptr<ITelemetryService>(telemetry);
    }
};

inline model::SharedContent makeFile(int id, const std::string& name, int64_t size)
{
    model::SharedContent content;
    content.contentId = guidOf(id);
    content.displayName = name;
    content.size = size;
    return content;
}

// One web view's lasting objects, and a view made afresh for each call as
// the bridge does.
struct ViewWorld {
    ScopedTimeZone zone{"UTC"};
    std::shared_ptr<ViewCore> core = std::make_shared<ViewCore>();
    std::shared_ptr<EnglishResourceLoader> loader = std::make_shared<EnglishResourceLoader>();
    std::shared_ptr<RecordingBrowserAdapter> adapter = std::make_shared<RecordingBrowserAdapter>();
    std::shared_ptr<JavascriptQueue> queue;
    std::shared_ptr<Browser> browser;
    std::shared_ptr<ConvContextManager> manager;
    std::shared_ptr<ViewImageUtils> imageUtils = std::make_shared<ViewImageUtils>();
    std::shared_ptr<ConversationSwitchTelemetry> switchTelemetry;
    std::vector<MainThreadTask> posted; // what reached the main thread's executor
    std::shared_ptr<model::Contact> self = makeContact(1, "Me Myself");
    std::shared_ptr<model::Contact> peer = makeContact(2, "Pat Peer");

    explicit ViewWorld(bool documentLoaded = true)
    {
        core->contacts->selfId = self->getId();
        core->contacts->contacts[self->getId()] = self;
        core->contacts->contacts[peer->getId()] = peer;
        loader->today = 1700000000000;
        queue = std::make_shared<JavascriptQueue>(loader, adapter, documentLoaded);
        browser = std::make_shared<Browser>(
            coreHandle(), loader, adapter, queue, [this](MainThreadTask task) { posted.push_back(std::move(task)); });
        manager = std::make_shared<ConvContextManager>(coreHandle(), 20, 20);
        switchTelemetry
            = std::make_shared<ConversationSwitchTelemetry>(std::shared_ptr<ITelemetryService>(core->telemetry));
    }

    teliq::handle<ICoreFramework> coreHandle() { return std::shared_ptr<ICoreFramework>(core); }

    std::unique_ptr<ConversationHtmlView> view()
    {
        return std::make_unique<ConversationHtmlView>(
            browser, loader, coreHandle(), manager, imageUtils, switchTelemetry);
    }

    // Runs one bridge call on a fresh view and returns the page calls of the
    // batch its end sends (none when nothing was queued).
    template <typename F> std::vector<std::string> call(F&& body)
    {
        const size_t before = adapter->batches.size();
        {
            auto v = view();
            body(*v);
        }
        std::vector<std::string> calls;
        for (size_t i = before; i < adapter->batches.size(); ++i) {
            for (auto& c : callsOf(adapter->batches[i])) {
                calls.push_back(std::move(c));
            }
        }
        return calls;
    }

    // Runs what was posted to the main thread, then returns the calls sent.
    std::vector<std::string> runPosted()
    {
        const size_t before = adapter->batches.size();
        auto tasks = std::move(posted);
        posted.clear();
        for (auto& task : tasks) {
            task();
        }
        std::vector<std::string> calls;
        for (size_t i = before; i < adapter->batches.size(); ++i) {
            for (auto& c : callsOf(adapter->batches[i])) {
                calls.push_back(std::move(c));
            }
        }
        return calls;
    }

    // Two minutes apart, so that every message stands in a group of its own.
    static constexpr int64_t kStep = 120000;

    // A room of `count` plain messages of the peer, kStep apart from
    // `start`, ids base+0 ... base+count-1, all in one stretch of history
    // open towards the present unless `gapAt` splits it there.
    std::shared_ptr<model::Conversation> addRoom(
        int roomNumber, int count, int base = 1000, int64_t start = 1699990000000, int gapAt = -1)
    {
        auto room = std::make_shared<model::Conversation>(guidOf(roomNumber));
        std::vector<std::shared_ptr<model::Message>> messages;
        for (int i = 0; i < count; ++i) {
            messages.push_back(makeMessage(model::NormalMessage, base + i, "message " + std::to_string(i), peer,
                start + static_cast<int64_t>(i) * kStep));
        }
        room->setMessages(messages);
        std::vector<model::Interval> intervals;
        if (count > 0) {
            if (gapAt > 0 && gapAt < count) {
                intervals.emplace_back(start, start + static_cast<int64_t>(gapAt - 1) * kStep);
                intervals.emplace_back(start + static_cast<int64_t>(gapAt) * kStep, model::Interval::openEnd);
            } else {
                intervals.emplace_back(start, model::Interval::openEnd);
            }
        }
        room->setInMemoryIntervals(intervals);
        core->rooms->rooms[room->getConversationId()] = room;
        return room;
    }

    // Appends messages to a room (and its open stretch) as the service does
    // when they arrive.
    void appendMessages(
        const std::shared_ptr<model::Conversation>& room, const std::vector<std::shared_ptr<model::Message>>& added)
    {
        auto messages = room->getMessages();
        messages.insert(messages.end(), added.begin(), added.end());
        room->setMessages(messages);
    }

    std::vector<teliq::guid> idsOf(const std::shared_ptr<model::Conversation>& room)
    {
        std::vector<teliq::guid> ids;
        for (const auto& message : room->getMessages()) {
            ids.push_back(message->messageId);
        }
        return ids;
    }
};

inline int countPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    int n = 0;
    for (const auto& call : calls) {
        if (call.rfind(prefix, 0) == 0) {
            ++n;
        }
    }
    return n;
}

inline std::vector<std::string> withPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& call : calls) {
        if (call.rfind(prefix, 0) == 0) {
            out.push_back(call);
        }
    }
    return out;
}

} // namespace view_test
