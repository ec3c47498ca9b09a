#include "core/conversation/view/JavascriptRequestDispatcher.h"

#include "core/conversation/IFileDownloadManager.h"
#include "core/conversation/view/IJavascriptDiagnosticHandler.h"
#include "core/conversation/view/IJavascriptRequestHandler.h"
#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using web::json::value;

// A method name from the page is logged only this long.
constexpr size_t kLoggedNameLength = 128;

// Reads the members of one request's "params" by their kind; the first
// member that is missing or of another kind fails the whole request.
class Params {
public:
    explicit Params(const value* params)
        : mParams(params)
    {
    }

    bool ok() const { return mOk; }

    std::string text(const char* name)
    {
        const value* member = find(name);
        if (!member || !member->is_string())
            return fail<std::string>();
        return member->as_string();
    }

    teliq::guid identifier(const char* name) { return teliq::guid(text(name)); }

    int32_t integer(const char* name)
    {
        const value* member = find(name);
        if (!member || !member->is_number())
            return fail<int32_t>();
        const auto& number = member->as_number();
        if (number.is_int32())
            return number.to_int32();
        // Pixel positions may come as fractions: taken toward zero, and held
        // within the 32-bit range rather than wrapped.
        const double whole = std::trunc(number.to_double());
        if (whole <= static_cast<double>(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        if (whole >= static_cast<double>(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(whole);
    }

    bool boolean(const char* name)
    {
        const value* member = find(name);
        if (!member || !member->is_boolean())
            return fail<bool>();
        return member->as_bool();
    }

    // Decimal milliseconds since 1970 as text; the empty text is 0.
    int64_t milliseconds(const char* name)
    {
        const std::string digits = text(name);
        if (!mOk || digits.empty())
            return 0;
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(digits.c_str(), &end, 10);
        if (end == digits.c_str() || *end != '\0' || errno == ERANGE)
            return fail<int64_t>();
        return static_cast<int64_t>(parsed);
    }

    std::vector<teliq::guid> identifiers(const char* name)
    {
        const value* member = find(name);
        if (!member || !member->is_array())
            return fail<std::vector<teliq::guid>>();
        std::vector<teliq::guid> ids;
        for (const auto& element : member->as_array()) {
            if (element.is_string())
                ids.emplace_back(element.as_string());
        }
        return ids;
    }

    std::vector<JavascriptLogEntry> logs(const char* name)
    {
        const value* member = find(name);
        if (!member || !member->is_array())
            return fail<std::vector<JavascriptLogEntry>>();
        std::vector<JavascriptLogEntry> entries;
        for (const auto& element : member->as_array()) {
            if (!element.is_object())
                continue;
            Params entry(&element);
            const std::string level = entry.text("level");
            const std::string logTime = entry.text("logtime");
            const std::string location = entry.text("location");
            const std::string message = entry.text("message");
            if (entry.ok())
                entries.push_back({levelOf(level), logTime, location, message});
        }
        return entries;
    }

private:
    static teliq::RootLogger::Level levelOf(std::string text)
    {
        for (auto& c : text) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (text == "trace" || text == "log")
            return teliq::RootLogger::Trace;
        if (text == "debug")
            return teliq::RootLogger::Debug;
        if (text == "info")
            return teliq::RootLogger::Info;
        if (text == "warn")
            return teliq::RootLogger::Warn;
        if (text == "error")
            return teliq::RootLogger::Error;
        return teliq::RootLogger::Level(0);
    }

    const value* find(const char* name) const
    {
        if (!mOk || !mParams || !mParams->is_object())
            return nullptr;
        const auto& object = mParams->as_object();
        const auto found = object.find(name);
        if (found == object.end() || found->second.is_null())
            return nullptr;
        return &found->second;
    }

    template <class T> T fail()
    {
        mOk = false;
        return T();
    }

    const value* mParams;
    bool mOk = true;
};

struct Receivers {
    const std::shared_ptr<IFileDownloadManager>& files;
    IJavascriptRequestHandler& requests;
    IJavascriptDiagnosticHandler& diagnostics;
};

// Reads a request's members and, when all are there, calls its receiver.
using Method = std::function<void(Params&, const Receivers&)>;

// Calls `call` only when every member read before it succeeded.
#define TELIQ_WHEN_READ(p, call)                                                                                       \
    do {                                                                                                               \
        if ((p).ok())                                                                                                  \
            call;                                                                                                      \
    } while (0)

const std::vector<std::pair<std::string, Method>>& methodTable()
{
    static const std::vector<std::pair<std::string, Method>> table = {
        {"requestMoreMessages",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const bool backward = p.boolean("backward");
                TELIQ_WHEN_READ(p, r.requests.requestMoreMessages(room, backward));
            }},
        {"notifyConversationLoadComplete",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                SwitchingDiagnostics diagnostics;
                diagnostics.loadTime = p.integer("loadTime");
                diagnostics.messageCount = p.integer("messageCount");
                diagnostics.sharedContentCount = p.integer("sharedContentCount");
                diagnostics.messageAreaHeight = p.integer("messageAreaHeight");
                diagnostics.clientHeight = p.integer("clientHeight");
                TELIQ_WHEN_READ(p, r.requests.notifyConversationLoadComplete(room, diagnostics));
            }},
        {"startDownload",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                const int32_t index = p.integer("contentIndex");
                const bool launch = p.boolean("launchWhenDone");
                TELIQ_WHEN_READ(p, r.requests.startDownload(r.files, room, message, index, launch));
            }},
        {"startOneToOneConversation",
            [](Params& p, const Receivers& r) {
                const auto participant = p.text("participantId");
                TELIQ_WHEN_READ(p, r.requests.startOneToOneConversation(participant));
            }},
        {"goToRoom",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                TELIQ_WHEN_READ(p, r.requests.goToRoom(room));
            }},
        {"findDownloadFile",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                const int32_t index = p.integer("contentIndex");
                TELIQ_WHEN_READ(p, r.requests.findDownloadFile(r.files, room, message, index));
            }},
        {"showPreview",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                const int32_t index = p.integer("contentIndex");
                TELIQ_WHEN_READ(p, r.requests.previewFile(r.files, room, message, index));
            }},
        {"retrySendMessage",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                TELIQ_WHEN_READ(p, r.requests.retrySendMessage(room, message));
            }},
        {"jumpToMeeting",
            [](Params& p, const Receivers& r) {
                const auto meeting = p.text("meetingId");
                const int64_t startTime = p.milliseconds("startTime");
                if (!p.ok()) {
                    TELIQ_LOG(Warn, "Failed to parse out arguments for jumpToMeeting");
                    return;
                }
                TELIQ_LOG(Debug,
                    "Succesfully parsed out arguments for jumpToMeeting: " + meeting + ", "
                        + std::to_string(startTime));
                r.requests.jumpToMeeting(meeting, startTime);
            }},
        {"rememberConversationState",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                const int32_t offset = p.integer("offset");
                const bool clear = p.boolean("clearNewMessageBanner");
                TELIQ_WHEN_READ(p, r.requests.rememberConversationState(room, message, offset, clear));
            }},
        {"linkClicked",
            [](Params& p, const Receivers& r) {
                const auto link = p.text("link");
                const auto action = p.text("action");
                if (!p.ok())
                    return;
                // Links are message content: the clear text only at the Private level.
                TELIQ_LOG(Debug, "User clicked a link");
                TELIQ_LOG(Private, "User clicked: " + link + " : " + action);
                r.requests.onLinkClicked(link, action);
            }},
        {"deleteMessage",
            [](Params& p, const Receivers& r) {
                const auto text = p.text("messageId");
                if (!p.ok())
                    return;
                TELIQ_LOG(Debug, "User initiated to delete message: " + text.substr(0, kLoggedNameLength));
                r.requests.deleteMessage(teliq::guid(text));
            }},
        {"toggleMessageFlag",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto message = p.identifier("messageId");
                TELIQ_WHEN_READ(p, r.requests.toggleMessageFlag(room, message));
            }},
        {"scrollTo",
            [](Params& p, const Receivers& r) {
                const auto room = p.text("conversationId");
                const auto message = p.text("messageId");
                const auto banner = p.text("newMessageBannerIdPosition");
                const int32_t offset = p.integer("scrollOffset");
                if (!p.ok())
                    return;
                TELIQ_LOG(Debug,
                    "User scroll to message " + message.substr(0, kLoggedNameLength) + " on conversation "
                        + room.substr(0, kLoggedNameLength) + " with NMB position "
                        + banner.substr(0, kLoggedNameLength));
                r.requests.scrollTo(teliq::guid(room), teliq::guid(message), teliq::guid(banner), offset);
            }},
        {"reportLockedToBottom",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const bool locked = p.boolean("isLockedToBottom");
                const auto message = p.text("messageId");
                const int32_t offset = p.integer("offset");
                TELIQ_WHEN_READ(p, r.requests.reportLockedToBottom(room, locked, message, offset));
            }},
        {"requestConversationRefresh",
            [](Params& p, const Receivers& r) {
                const auto room = p.text("conversationId");
                const auto message = p.identifier("messageId");
                const int32_t offset = p.integer("offset");
                if (!p.ok())
                    return;
                TELIQ_LOG(
                    Debug, "User initiated to refresh current conversation: " + room.substr(0, kLoggedNameLength));
                r.requests.requestConversationRefresh(teliq::guid(room), message, offset);
            }},
        {"copyToClipboard",
            [](Params& p, const Receivers& r) {
                const auto text = p.text("text");
                TELIQ_WHEN_READ(p, r.requests.copyToClipboard(text));
            }},
        {"avatarMouseEvent",
            [](Params& p, const Receivers& r) {
                const auto participant = p.text("participantId");
                const auto eventType = p.text("eventType");
                const int32_t left = p.integer("left");
                const int32_t top = p.integer("top");
                const int32_t width = p.integer("width");
                const int32_t height = p.integer("height");
                TELIQ_WHEN_READ(p, r.requests.avatarMouseEvent(eventType, participant, left, top, width, height));
            }},
        {"diagnosticsEvent",
            [](Params& p, const Receivers& r) {
                const auto entries = p.logs("logs");
                const auto docMap = p.text("docMap");
                TELIQ_WHEN_READ(p, r.diagnostics.handleDiagnostics(entries, docMap));
            }},
        {"reportError",
            [](Params& p, const Receivers& r) {
                const auto text = p.text("text");
                const auto summary = p.text("docSummary");
                TELIQ_WHEN_READ(p, r.diagnostics.reportError(text, summary));
            }},
        {"scrollEvent",
            [](Params& p, const Receivers& r) {
                const int32_t x = p.integer("scrollX");
                const int32_t y = p.integer("scrollY");
                TELIQ_WHEN_READ(p, r.requests.scrollEvent(x, y));
            }},
        {"subscribePresence",
            [](Params& p, const Receivers& r) {
                const auto room = p.identifier("conversationId");
                const auto ids = p.identifiers("participantIds");
                TELIQ_WHEN_READ(p, r.requests.subscribePresence(room, ids));
            }},
        {"reportJSException",
            [](Params& p, const Receivers& r) {
                const auto room = p.text("conversationId");
                const auto details = p.text("details");
                const auto stack = p.text("stack");
                const auto dump = p.text("messageDump");
                TELIQ_WHEN_READ(p, r.diagnostics.handleJavascriptError(room, details, stack, dump));
            }},
    };
    return table;
}

#undef TELIQ_WHEN_READ

} // namespace

void handleRequest(const std::shared_ptr<IFileDownloadManager>& fileDownloadManager,
    const std::shared_ptr<IJavascriptRequestHandler>& requestHandler,
    const std::shared_ptr<IJavascriptDiagnosticHandler>& diagnosticHandler, const std::string& request)
{
    if (request.empty())
        return;
    if (!requestHandler || !diagnosticHandler) {
        TELIQ_LOG(Error, "Page requests without a receiver are dropped");
        return;
    }
    std::error_code error;
    const value batch = value::parse(request, error);
    if (error) {
        // The text may hold message content (copied text, a script's message
        // dump): the Error line names the fault, the text itself is Private.
        TELIQ_LOG(Error,
            "Failed to parse javascript with error: " + std::string(error.category().name()) + ":"
                + std::to_string(error.value()) + ", request: (" + std::to_string(request.size()) + " bytes)");
        TELIQ_LOG(Private, "Failed to parse javascript request: " + request);
        return;
    }
    if (!batch.is_array()) {
        TELIQ_LOG(Error, "Failed to parse javascript because the params was not an array");
        return;
    }
    const Receivers receivers{fileDownloadManager, *requestHandler, *diagnosticHandler};
    for (const auto& element : batch.as_array()) {
        std::string name;
        const value* params = nullptr;
        if (element.is_object()) {
            const auto& object = element.as_object();
            const auto method = object.find("methodName");
            if (method != object.end() && method->second.is_string())
                name = method->second.as_string();
            const auto found = object.find("params");
            if (found != object.end())
                params = &found->second;
        }
        const auto& table = methodTable();
        const auto row
            = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
        if (row == table.end()) {
            TELIQ_LOG(
                Warn, "Failed to handle javascript request for request method: " + name.substr(0, kLoggedNameLength));
            continue;
        }
        // A request without "params" fails like one with a missing member.
        Params reader(params);
        row->second(reader, receivers);
    }
}
