#include "core/notes/CallHistoryAdapter.h"

#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

namespace {

void readText(const web::json::value& json, const char* key, std::string& out)
{
    AdapterExtractUtilities::extract(json, key, out);
}

const web::json::value* member(const web::json::value& json, const char* key)
{
    if (!json.is_object() || !json.has_field(key))
        return nullptr;
    return &json.at(key);
}

int64_t secondsAsMilliseconds(const web::json::value& json, const char* key)
{
    long long seconds = 0;
    if (!AdapterExtractUtilities::extract(json, key, seconds))
        return 0;
    return static_cast<int64_t>(seconds) * 1000;
}

std::vector<transport::AdapterUserSession> parseSessions(const web::json::value& list)
{
    std::vector<transport::AdapterUserSession> sessions;
    if (!list.is_array())
        return sessions;
    const auto& array = list.as_array();
    sessions.reserve(array.size());
    for (const auto& element : array) {
        transport::AdapterUserSession session;
        CallHistoryAdapter::parseUserSession(element, session);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

} // namespace

CallHistoryAdapter::CallHistoryAdapter(teliq::handle<network::INetworkManager> networkManager)
    : mNetworkManager(std::move(networkManager))
{
}

void CallHistoryAdapter::init()
{
    mNetworkManager.get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(shared_from_this()), {"straven"});
}

void CallHistoryAdapter::requestUserSessions(const std::string& from, const std::string& to, int limit,
    const std::string& sort, Completion completion, Failure failure)
{
    std::string path = "history/userSessions?from=" + from + "&to=" + to;
    if (limit > 0)
        path += "&limit=" + std::to_string(limit);
    if (!sort.empty())
        path += "&sort=" + sort;
    send(path, std::move(completion), std::move(failure));
}

void CallHistoryAdapter::requestUserSessions(const std::string& from, Completion completion, Failure failure)
{
    send("history/userSessions?from=" + from, std::move(completion), std::move(failure));
}

void CallHistoryAdapter::send(const std::string& path, Completion completion, Failure failure)
{
    std::weak_ptr<CallHistoryAdapter> weak = shared_from_this();
    network::RestRequest request(network::GET, network::CallLogging, path, web::json::value::null(), {}, {});
    mNetworkManager.get_shared()->httpRestRequest(request,
        [weak, completion = std::move(completion), failure = std::move(failure)](
            const network::RestResponse& response) {
            if (!weak.lock())
                return;
            handleGetUserSessionHttpResponse(response, completion, failure);
        });
}

void CallHistoryAdapter::handleGetUserSessionHttpResponse(
    const network::RestResponse& response, const Completion& completion, const Failure& failure)
{
    if (response.errorHappened() || response.dataType() != network::RestResponse::DataType::json) {
        TELIQ_LOG(Error, "Error in http response to call history request: " + response.message());
        if (failure)
            failure();
        return;
    }
    std::vector<transport::AdapterUserSession> sessions;
    if (const auto* list = member(response.json(), "userSessions"))
        sessions = parseSessions(*list);
    if (completion)
        completion(sessions);
}

void CallHistoryAdapter::onHalcynEventArrived(const web::json::value& event)
{
    const auto* data = member(event, "data");
    if (!data)
        return;
    if (const auto* type = member(*data, "eventType"); type && type->is_string()) {
        if (type->as_string() != "straven.user_sessions") {
            TELIQ_LOG(Error, "Unexpected eventType while parsing StravenUserSessionEvent: " + type->as_string());
            return;
        }
    }
    const auto* list = member(*data, "userSessions");
    if (!list || list->is_null())
        return;
    const auto sessions = parseSessions(*list);
    fireNotification([&sessions](const std::shared_ptr<ICallHistoryAdapterCallback>& listener) {
        listener->onStravenUserSessionEvent(sessions);
    });
}

void CallHistoryAdapter::parseUserSession(const web::json::value& json, transport::AdapterUserSession& session)
{
    if (!json.is_object())
        return;
    readText(json, "id", session.id);
    if (const auto* self = member(json, "self")) {
        readText(*self, "id", session.selfId);
        readText(*self, "email", session.selfEmail);
        readText(*self, "name", session.selfName);
        readText(*self, "sipUrl", session.selfSipUrl);
    }
    readText(json, "url", session.url);
    readText(json, "sessionId", session.sessionId);
    readText(json, "startTime", session.startTime);
    readText(json, "endTime", session.endTime);
    readText(json, "direction", session.direction);
    readText(json, "disposition", session.disposition);
    if (const auto* other = member(json, "other")) {
        auto& o = session.other;
        readText(*other, "id", o.id);
        readText(*other, "primaryDisplayString", o.primaryDisplayString);
        readText(*other, "secondaryDisplayString", o.secondaryDisplayString);
        readText(*other, "callbackAddress", o.callbackAddress);
        readText(*other, "email", o.email);
        readText(*other, "name", o.name);
        readText(*other, "phoneNumber", o.phoneNumber);
        readText(*other, "sipUrl", o.sipUrl);
        readText(*other, "telUrl", o.telUrl);
        readText(*other, "ownerId", o.ownerId);
    }
    session.duration = secondsAsMilliseconds(json, "durationSeconds");
    session.joinedDuration = secondsAsMilliseconds(json, "joinedDurationSeconds");
    int count = 0;
    if (AdapterExtractUtilities::extract(json, "participantCount", count))
        session.participantCount = count;
    if (const auto* links = member(json, "links")) {
        readText(*links, "vantorUrl", session.vantorUrl);
        readText(*links, "sessionUrl", session.sessionUrl);
        readText(*links, "conversationUrl", session.conversationUrl);
    }
}
