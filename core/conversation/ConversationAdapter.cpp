// The adapter's construction, its sending, and its read requests: rooms, a
// room's activities, mentions, flags, spaces, meetings and missing activities.
#include "core/conversation/ConversationAdapter.h"

#include "core/conversation/ConversationAdapter_p.h"
#include "core/conversation/ConversationParser.h"
#include "core/conversation/JsonMembers_p.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/UriUtils.h"

#include <algorithm>
#include <mutex>

using namespace conversation::detail;
using AdapterExtractUtilities::extract;
using network::HttpMethod;
using network::RestRequest;
using network::RestResponse;

namespace {

const std::vector<std::pair<std::string, std::string>> kParticipantFilter = {
    {"ackFilter", "noack"},
    {"personRefresh", "true"},
    {"uuidEntryFormat", "true"},
    {"isActive", "true"},
    {"participantAckFilter", "all"},
};

RestRequest conversationRequest(HttpMethod method, const std::string& path, const web::json::value& body,
    const std::string& name, bool retryable = false)
{
    RestRequest request(method, network::Conversation, path, body, name, {}, {});
    request.retryable = retryable;
    return request;
}

} // namespace

ConversationAdapter::ConversationAdapter(
    const teliq::handle<network::INetworkManager>& networkManager, const teliq::handle<ICoreFramework>& coreFramework)
    : KmsMessageRefreshHelper<ConversationAdapter>(networkManager)
    , mNetworkManager(networkManager)
    , mCoreFramework(coreFramework)
{
}

ConversationAdapter::~ConversationAdapter() = default;

void ConversationAdapter::send(
    const RestRequest& request, std::function<void(ConversationAdapter&, const RestResponse&)> reply)
{
    std::weak_ptr<ConversationAdapter> weak = shared_from_this();
    const std::string name = request.eventName;
    mNetworkManager.get_shared()->httpRestRequest(request, [weak, reply, name](const RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        try {
            reply(*self, response);
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, "Reply handler of " + name + " failed: " + e.what());
        }
    });
}

void ConversationAdapter::sendDetached(const RestRequest& request, Reply reply)
{
    const std::string name = request.eventName;
    mNetworkManager.get_shared()->httpRestRequest(request, [reply, name](const RestResponse& response) {
        try {
            reply(response);
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, "Reply handler of " + name + " failed: " + e.what());
        }
    });
}

void ConversationAdapter::getConversationSpace(const teliq::guid& conversationId, bool hidden, SpaceCallback callback)
{
    std::string path = "conversations/" + conversationId.toTeliqString() + "/space";
    if (hidden)
        path += "/hidden";
    send(conversationRequest(network::PUT, path, web::json::value::null(), "getConversationSpace"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            std::string spaceUrl;
            if (!usable(response))
                TELIQ_LOG(Error, "There was an error retrieving the space url");
            else if (!extract(response.json(), "spaceUrl", spaceUrl))
                TELIQ_LOG(Error, "Expected a spaceUrl response");
            invokeOnce("getConversationSpace", [&] { callback(spaceUrl); });
        });
}

void ConversationAdapter::getConversations(int32_t conversationsLimit, int32_t activitiesLimit,
    const std::string& sinceDate, ConversationsCallback callback, bool shell)
{
    TELIQ_LOG(Debug,
        "Fetching conversation list with parameters " + std::to_string(conversationsLimit) + ":"
            + std::to_string(activitiesLimit) + " , sinceDate: " + sinceDate);
    UriUtils::UrlParameters query("conversations");
    query.add("conversationsLimit", conversationsLimit);
    query.add("sinceDate", sinceDate);
    if (shell) {
        query.add("lastViewableActivityOnly", std::string("true"));
        query.add("participantsLimit", std::string("2"));
    } else if (activitiesLimit == 1) {
        query.add("lastViewableActivityOnly", std::string("true"));
    } else {
        query.add("activitiesLimit", activitiesLimit);
    }
    query.add("membershipsType", std::string(shell ? "participants" : "memberships"));
    query.add(kParticipantFilter);
    send(conversationRequest(network::GET, query.toString(), web::json::value::null(), "getConversations", true),
        [callback, shell](ConversationAdapter&, const RestResponse& response) {
            handleGetConversationsHttpResponse(response, callback, shell);
        });
}

void ConversationAdapter::handleGetConversationsHttpResponse(
    const RestResponse& response, const ConversationsCallback& callback, bool shell)
{
    std::vector<transport::AdapterConversation> rooms;
    teliq::Result result;
    if (response.errorHappened()) {
        result = built(response);
    } else if (!hasJson(response) || !response.json().has_array_field("items")) {
        TELIQ_LOG(Warn, "Exception during converting incoming conversations: the answer holds no room list");
        result = malformed(response, kRoomListUnreadable, "The answer holds no room list");
    } else {
        try {
            TELIQ_LOG(Debug, "JSON payload has arrived for getConversations, starting adapter conversion.");
            transport::ConversationParser::parseConversations(response.json(), rooms);
            if (shell) {
                TELIQ_LOG(Debug, "Setting shell bit for these conversations.");
                for (auto& room : rooms)
                    room.shell = true;
            }
            result = built(response);
            TELIQ_LOG(Debug,
                "Adapter conversion has finished, notifying caller, number of conversations: "
                    + std::to_string(rooms.size()));
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during converting incoming conversations: ") + e.what());
            rooms.clear();
            result = malformed(response, kRoomListUnreadable, e.what());
        }
    }
    invokeOnce("getConversations", [&] { callback(rooms, result); });
}

void ConversationAdapter::getConversation(const teliq::guid& conversationId, int32_t activitiesLimit,
    const std::string& sinceDate, const std::string& beforeDate, ConversationCallback callback)
{
    UriUtils::UrlParameters query("/conversations/" + conversationId.toTeliqString());
    query.add("activitiesLimit", activitiesLimit);
    if (!sinceDate.empty())
        query.add("sinceDate", sinceDate);
    if (!beforeDate.empty())
        query.add("beforeDate", beforeDate);
    query.add(kParticipantFilter);
    send(conversationRequest(network::GET, query.toString(), web::json::value::null(), "getConversation", true),
        [callback, conversationId](ConversationAdapter&, const RestResponse& response) {
            handleGetConversationHttpResponse(response, conversationId, callback);
        });
}

void ConversationAdapter::handleGetConversationHttpResponse(
    const RestResponse& response, const teliq::guid& conversationId, const ConversationCallback& callback)
{
    transport::AdapterConversation room;
    teliq::Result result;
    if (response.errorHappened()) {
        TELIQ_LOG(Warn,
            "Error in http response to conversation request code: " + std::to_string(statusOf(response))
                + " msg: " + response.message());
        result = built(response);
    } else if (!hasJson(response) || !response.json().is_object()) {
        TELIQ_LOG(Warn, "Failed to parse server response[GetConversation]: not a room");
        result = malformed(response, kRoomUnreadable, "The answer is not a room");
    } else {
        try {
            transport::ConversationParser::parseSingleConversation(response.json(), room);
            result = built(response);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Failed to parse server response[GetConversation]: ") + e.what());
            room = transport::AdapterConversation();
            result = malformed(response, kRoomUnreadable, e.what());
        }
    }
    (void)conversationId;
    invokeOnce("getConversation", [&] { callback(room, result); });
}

void ConversationAdapter::getConversationActivities(const teliq::guid& conversationId, int32_t limit, bool older,
    const std::string& date, ActivitiesPageCallback callback)
{
    std::string path = "/activities?conversationId=" + conversationId.toTeliqString();
    if (older)
        path += "&limit=" + std::to_string(limit) + "&maxDate=" + encodeValue(date);
    else
        path += "&midDate=" + encodeValue(date) + "&limit=" + std::to_string(2 * static_cast<int64_t>(limit));
    path += "&personRefresh=true&uuidEntryFormat=true";
    send(conversationRequest(network::GET, path, web::json::value::null(), "getConversationActivities"),
        [callback, limit, older](ConversationAdapter&, const RestResponse& response) {
            handleGetConversationActivitiesHttpResponse(response, limit, older, callback);
        });
}

void ConversationAdapter::handleGetConversationActivitiesHttpResponse(
    const RestResponse& response, int32_t limit, bool older, const ActivitiesPageCallback& callback)
{
    std::vector<transport::AdapterActivity> activities;
    bool more = false;
    teliq::Result result;
    if (response.errorHappened()) {
        TELIQ_LOG(Warn, "Error in http response to conversation request");
        result = built(response);
    } else if (!hasJson(response) || !response.json().has_array_field("items")) {
        TELIQ_LOG(Warn, "Exception during converting incoming conversation: the answer holds no activity list");
        result = malformed(response, kActivitiesUnreadable, "The answer holds no activity list");
        result.isClientError = true;
    } else {
        try {
            const auto& items = response.json().at("items").as_array();
            const auto count = static_cast<int64_t>(items.size());
            TELIQ_LOG(Debug, "Processing " + std::to_string(count) + " conversation activity items.");
            activities.reserve(items.size());
            const web::json::value noHeaders;
            for (const auto& item : items) {
                if (!transport::ConversationParser::convertActivityItem(item, activities.emplace_back(), noHeaders)) {
                    activities.pop_back();
                    TELIQ_ASSERT_MSG(false, "Could not convert activity from http conversation request");
                }
            }
            more = count >= (older ? limit : 2 * static_cast<int64_t>(limit));
            result = built(response);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during converting incoming conversation: ") + e.what());
            activities.clear();
            more = false;
            result = teliq::Result::FailedResultClientError(kActivitiesUnreadable);
        }
    }
    invokeOnce("getConversationActivities", [&] { callback(activities, more, result); });
}

void ConversationAdapter::getMentions(int32_t limit, const std::string& sinceDate, ActivitiesCallback callback)
{
    TELIQ_LOG(Debug, "Fetching mentions with parameters " + std::to_string(limit) + " , sinceDate: " + sinceDate);
    const std::string path = "/mentions?&sinceDate=" + (sinceDate.empty() ? std::string("0") : encodeValue(sinceDate))
        + "&limit=" + std::to_string(limit);
    send(conversationRequest(network::GET, path, web::json::value::null(), "getMentions"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            std::vector<transport::AdapterActivity> activities;
            teliq::Result result;
            if (response.errorHappened()) {
                TELIQ_LOG(Warn, "Failed to fetch mentions, status code: " + statusText(response));
                result = built(response);
            } else if (!hasJson(response) || !response.json().has_array_field("items")) {
                TELIQ_LOG(Error, "Failed to parse mentions, items is not an array");
                result = malformed(response, kRoomUnreadable, "Failed to parse mentions, items is not an array");
            } else {
                try {
                    const auto& items = response.json().at("items").as_array();
                    TELIQ_LOG(Debug, "Number of mentions arrived: " + std::to_string(items.size()));
                    const web::json::value noHeaders;
                    for (const auto& item : items) {
                        transport::AdapterActivity activity;
                        if (transport::ConversationParser::convertActivityItem(item, activity, noHeaders))
                            activities.push_back(std::move(activity));
                    }
                    result = built(response);
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Failed to parse server response[GetMentions]: ") + e.what());
                    activities.clear();
                    result = malformed(response, kRoomUnreadable, e.what());
                }
            }
            invokeOnce("getMentions", [&] { callback(activities, result); });
        });
}

void ConversationAdapter::getFlags(const std::string& sinceDate, FlagsCallback callback)
{
    TELIQ_LOG(Debug, "Fetching flags sinceDate: " + sinceDate);
    // The full flag list is always asked for; the date only names the caller's intent.
    RestRequest request(
        network::GET, network::Flags, "flags?&sinceDate=0", web::json::value::null(), "getFlags", {}, {});
    send(request, [callback](ConversationAdapter&, const RestResponse& response) {
        std::vector<transport::AdapterFlag> flags;
        transport::FlagError error = transport::NoError;
        if (!usable(response)) {
            TELIQ_LOG(Warn, "Failed to fetch flags, status code: " + statusText(response));
            error = transport::Failed;
        } else if (!response.json().has_array_field("items")) {
            TELIQ_LOG(Error, "Failed to parse flags, items is not an array");
            error = transport::Failed;
        } else {
            try {
                const auto& items = response.json().at("items").as_array();
                TELIQ_LOG(Debug, "Number of flags arrived: " + std::to_string(items.size()));
                for (const auto& item : items) {
                    std::string id;
                    std::string flagItem;
                    std::string state;
                    long created = 0;
                    if (!extract(item, "id", id) || !extract(item, "flag-item", flagItem)
                        || !extract(item, "state", state)
                        || !AdapterExtractUtilities::extractTime(item, "date-created", created)) {
                        TELIQ_LOG(Warn, "Some of the fields are missing in flag json");
                        continue;
                    }
                    if (state != "flagged")
                        continue;
                    const auto slash = flagItem.rfind('/');
                    if (slash == std::string::npos)
                        continue;
                    transport::AdapterFlag flag;
                    flag.flagId = teliq::guid(id);
                    flag.activity.activityId = teliq::guid(flagItem.substr(slash + 1));
                    flag.activity.activityUrl = flagItem;
                    flag.dateCreated = created;
                    flags.push_back(std::move(flag));
                }
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Exception during callback from getting flags: ") + e.what());
                flags.clear();
                error = transport::Failed;
            }
        }
        // Also an empty list completes the fetch: the caller waits for this call.
        invokeOnce("getFlags", [&] { callback(flags, error); });
    });
}

void ConversationAdapter::bulkGetActivities(const std::vector<transport::AdapterFlag>& flags, FlagsCallback callback)
{
    TELIQ_LOG(Debug, "Getting bulk activities");
    auto urls = web::json::value::array();
    size_t index = 0;
    for (const auto& flag : flags)
        urls[index++] = web::json::value::string(flag.activity.activityUrl);
    auto body = web::json::value::object();
    body["activityUrls"] = urls;
    send(conversationRequest(network::POST, "/bulk_activities_fetch", body, "bulkGetActivities"),
        [callback, flags](ConversationAdapter&, const RestResponse& response) {
            std::vector<transport::AdapterFlag> found;
            transport::FlagError error = transport::NoError;
            if (!usable(response)) {
                TELIQ_LOG(Warn, "Failed to fetch flagged activities, status code: " + statusText(response));
                error = transport::Failed;
            } else if (!response.json().has_array_field("multistatus")) {
                TELIQ_LOG(Warn, "Failed to parse output of /bulk_activities_fetch, no multistatus found");
                error = transport::Failed;
            } else {
                try {
                    const auto& entries = response.json().at("multistatus").as_array();
                    TELIQ_LOG(Debug, "Number of flags arrived: " + std::to_string(entries.size()));
                    const web::json::value noHeaders;
                    for (const auto& entry : entries) {
                        const auto* data = transport::json::member(entry, "data");
                        const auto* activityJson = data ? transport::json::member(*data, "activity") : nullptr;
                        if (activityJson == nullptr)
                            continue;
                        transport::AdapterActivity activity;
                        if (!transport::ConversationParser::convertActivityItem(*activityJson, activity, noHeaders))
                            continue;
                        const auto match
                            = std::find_if(flags.begin(), flags.end(), [&](const transport::AdapterFlag& f) {
                                  return f.activity.activityId == activity.activityId;
                              });
                        if (match == flags.end())
                            continue;
                        found.push_back(transport::AdapterFlag{match->flagId, std::move(activity), match->dateCreated});
                    }
                } catch (const std::exception& e) {
                    TELIQ_LOG(
                        Warn, std::string("Exception during callback from getting flagged activities: ") + e.what());
                    found.clear();
                    error = transport::Failed;
                }
            }
            invokeOnce("bulkGetActivities", [&] { callback(found, error); });
        });
}

void ConversationAdapter::getConversationsLeft(int32_t conversationsLimit, const std::string& sinceDate,
    const std::string& maxDate, ConversationsCallback callback)
{
    std::string path = "/conversations/left?conversationsLimit=" + std::to_string(conversationsLimit);
    if (!sinceDate.empty())
        path += "&sinceDate=" + encodeValue(sinceDate);
    if (!maxDate.empty())
        path += "&maxDate=" + encodeValue(maxDate);
    send(conversationRequest(network::GET, path, web::json::value::null(), "getConversationsLeft", true),
        [callback](ConversationAdapter&, const RestResponse& response) {
            handleGetConversationsHttpResponse(response, callback, false);
        });
}

void ConversationAdapter::getRoomMeetingInformation(const std::string& url, MeetingInformationCallback callback)
{
    RestRequest request(network::PUT, url, "/meetingInfo", web::json::value::null(), {}, {});
    request.eventName = "getRoomMeetingInformation";
    send(request, [callback](ConversationAdapter&, const RestResponse& response) {
        transport::AdapterRoomMeetingInformation info;
        int32_t status = 0;
        if (response.errorHappened()) {
            status = statusOf(response);
        } else if (!hasJson(response) || !response.json().is_object()) {
            // A 2xx reply without the meeting is not the meeting.
            status = response.status() != 0 ? response.status() : kNoAnswer;
        } else {
            const auto& body = response.json();
            extract(body, "sipMeetingUri", info.sipMeetingUri);
            extract(body, "meetingNumber", info.meetingNumber);
            extract(body, "numericCode", info.numericCode);
            extract(body, "uri", info.uri);
            if (const auto* numbers = transport::json::member(body, "globalDialInNumbers");
                numbers != nullptr && numbers->is_array()) {
                for (const auto& entry : numbers->as_array()) {
                    transport::AdapterDialInNumber number;
                    extract(entry, "countryCode", number.countryCode);
                    extract(entry, "number", number.number);
                    transport::json::readBool(entry, "tollfree", number.tollfree);
                    info.globalDialInNumbers.push_back(std::move(number));
                }
            }
            extract(body, "mavrelMeetingLink", info.meetingsProductLink);
            extract(body, "meetingLink", info.meetingLink);
            if (const auto* callIn = transport::json::member(body, "callInNumbersInfo")) {
                extract(*callIn, "globalCallInNumberUrl", info.globalCallInNumberUrl);
                if (const auto* free = transport::json::member(*callIn, "callInTollFreeNumber"))
                    extract(*free, "number", info.callInTollFreeNumber);
                if (const auto* toll = transport::json::member(*callIn, "callInTollNumber"))
                    extract(*toll, "number", info.callInTollNumber);
            }
            extract(body, "meetingName", info.meetingName);
            transport::json::readBool(body, "isPmr", info.isPmr);
        }
        if (callback)
            invokeOnce("getRoomMeetingInformation", [&] { callback(info, status); });
    });
}

void ConversationAdapter::getMissingActivities(
    const teliq::guid& conversationId, const VectorClock::ClockRange& range, MissingActivitiesCallback callback)
{
    // The range comes from counters the server sent: it is asked for in
    // bounded pieces, and the pieces' records are delivered together.
    struct Gather {
        std::mutex mutex;
        std::vector<std::vector<transport::AdapterMissingActivity>> parts;
        size_t pending = 0;
        bool ok = true;
        MissingActivitiesCallback callback;
    };
    auto gather = std::make_shared<Gather>();
    gather->callback = std::move(callback);
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    const uint64_t upper = std::max(range.lower, range.upper);
    if (range.lower >= upper)
        pieces.emplace_back(range.lower, range.lower);
    for (uint64_t lower = range.lower; lower < upper;) {
        const uint64_t end = upper - lower > kMaxCountersPerRequest ? lower + kMaxCountersPerRequest : upper;
        pieces.emplace_back(lower, end);
        lower = end;
    }
    gather->parts.resize(pieces.size());
    gather->pending = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
        requestMissingActivities(conversationId, range.clockName, pieces[i].first, pieces[i].second,
            [gather, i](std::vector<transport::AdapterMissingActivity> records, bool ok) {
                std::vector<transport::AdapterMissingActivity> all;
                bool done = false;
                bool allOk = false;
                {
                    std::lock_guard<std::mutex> lock(gather->mutex);
                    gather->parts[i] = std::move(records);
                    gather->ok = gather->ok && ok;
                    done = --gather->pending == 0;
                    if (done && gather->ok) {
                        for (auto& part : gather->parts)
                            std::move(part.begin(), part.end(), std::back_inserter(all));
                    }
                    allOk = gather->ok && !all.empty();
                }
                if (!done)
                    return;
                if (!allOk) {
                    TELIQ_LOG(Error, "Failed to parse missing messages activity");
                    all.clear();
                }
                invokeOnce("getMissingActivities", [&] { gather->callback(all, allOk); });
            });
    }
}

void ConversationAdapter::requestMissingActivities(const teliq::guid& conversationId, const std::string& dataCenter,
    uint64_t lower, uint64_t upper, std::function<void(std::vector<transport::AdapterMissingActivity>, bool)> done)
{
    std::string counters;
    for (uint64_t counter = lower; counter < upper; ++counter) {
        if (!counters.empty())
            counters += ',';
        counters += std::to_string(counter);
    }
    UriUtils::UrlParameters query("vectorcounter/activities");
    query.add("conversationID", conversationId.toTeliqString());
    query.add("dc", dataCenter);
    query.add("counters", counters);
    send(conversationRequest(network::GET, query.toString(), web::json::value::null(), "getMissingActivities"),
        [done](ConversationAdapter&, const RestResponse& response) {
            std::vector<transport::AdapterMissingActivity> records;
            if (!usable(response)) {
                TELIQ_LOG(Warn, "Failed to fetch missing activities: " + statusText(response));
                done({}, false);
                return;
            }
            const auto& body = response.json();
            bool converted = true;
            const auto* list = transport::json::member(body, "vectorCounterActivities");
            if (list != nullptr && list->is_array()) {
                teliq::guid roomId;
                std::string center;
                extract(body, "conversationID", roomId);
                extract(body, "dataCenter", center);
                const web::json::value noHeaders;
                try {
                    for (const auto& element : list->as_array()) {
                        uint64_t counter = 0;
                        bool used = false;
                        // An element without its counter or flag is skipped, never read with another's values.
                        if (!extract(element, "counter", counter)
                            || !transport::json::readBool(element, "isUsed", used))
                            continue;
                        transport::AdapterActivity activity;
                        if (used) {
                            const auto* activityJson = transport::json::member(element, "activity");
                            if (activityJson == nullptr
                                || !transport::ConversationParser::convertActivityItem(
                                    *activityJson, activity, noHeaders)) {
                                records.clear();
                                converted = false;
                                break;
                            }
                        } else {
                            activity.conversationId = roomId;
                            activity.activityId = teliq::guid::generateGuid();
                            activity.objectId = teliq::guid::generateGuid();
                            activity.type = transport::ActivityType::NOOPS;
                        }
                        activity.vectorClock.sourceClockName = center;
                        activity.vectorClock.counters = {VectorClock::Value{center, counter}};
                        records.push_back(transport::AdapterMissingActivity{{std::move(activity)}, roomId, used});
                    }
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Failed to read missing activities: ") + e.what());
                    records.clear();
                    converted = false;
                }
            }
            // A piece past the counters already taken is answered with none; that is no failure.
            done(std::move(records), converted);
        });
}

void ConversationAdapter::getOneOnOneConversationIfExistsForUser(const teliq::guid& userId,
    const teliq::guid& conversationId, int32_t activitiesLimit, ConversationCallback callback)
{
    const std::string path = "/conversations/user/" + userId.toTeliqString() + "?activitiesLimit="
        + std::to_string(activitiesLimit) + "&latestActivity=true&includeConvWithDeletedUserUUID=true";
    send(conversationRequest(network::GET, path, web::json::value::null(), "getOneOnOneConversationIfExistsForUser"),
        [callback, conversationId](ConversationAdapter&, const RestResponse& response) {
            handleGetConversationHttpResponse(response, conversationId, callback);
        });
}

void ConversationAdapter::healOneToOneKmsKey(const teliq::guid& conversationId, ResultCallback callback)
{
    const std::string id = conversationId.toTeliqString();
    TELIQ_LOG(Debug, "Attempting to heal conversation : " + id);
    send(conversationRequest(network::GET, "/e2econversations/healed?conversationId=" + id + "&resetKey=true",
             web::json::value::null(), "healOneToOneKmsKey"),
        [callback, id](ConversationAdapter&, const RestResponse& response) {
            const auto result = resultOf(response, kNoAnswer);
            if (result.errorHappened())
                TELIQ_LOG(Warn, "Failed to heal conversation : " + id);
            if (callback)
                invokeOnce("healOneToOneKmsKey", [&] { callback(result); });
        });
}
