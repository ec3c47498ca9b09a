#include "core/teams/TeamAdapter.h"

#include "core/conversation/ActivityBuilder.h"
#include "core/conversation/ConversationParser.h"
#include "core/model/EncryptionKey.h"
#include "core/network/RestResponse.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

#include <exception>
#include <utility>

using network::RestResponse;

namespace {

const char* const kTeamsQuery = "?includeTeamMembers=false&includeTeamConversations=true";
const char* const kSinceParameter = "&includeNonJoinedTeamConversationsSinceDate=";

bool good(const RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == RestResponse::DataType::json;
}

network::RestRequest request(network::HttpMethod method, const std::string& path, const web::json::value& body)
{
    return network::RestRequest(method, network::Conversation, path, body, {}, {});
}

// Runs a caller's callback once; what it throws is logged, never answered
// with a second call.
template <typename Call> void callOnce(const char* what, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string(what) + e.what());
    }
}

} // namespace

TeamAdapter::TeamAdapter(teliq::handle<network::INetworkManager> networkManager)
    : KmsMessageRefreshHelper<TeamAdapter>(networkManager)
    , mNetworkManager(std::move(networkManager))
{
}

void TeamAdapter::getTeams(const std::string& sinceDate, TeamsCallback callback)
{
    std::string path = std::string("/teams/") + kTeamsQuery;
    if (!sinceDate.empty())
        path += kSinceParameter + sinceDate;
    auto rest = request(network::GET, path, web::json::value::null());
    rest.retryable = true;
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(rest, [weak, callback](const RestResponse& response) {
        if (!weak.lock())
            return;
        std::vector<transport::AdapterTeam> teams;
        const bool failed = !good(response);
        if (!failed) {
            const auto& body = response.json();
            if (body.is_object() && body.has_field("items") && body.at("items").is_array()) {
                const auto& items = body.at("items").as_array();
                teams.reserve(items.size());
                for (const auto& item : items) {
                    // One unreadable team costs that team only: the sync goes on.
                    try {
                        transport::AdapterTeam team;
                        parseSingleTeam(item, team);
                        teams.push_back(std::move(team));
                    } catch (const std::exception& e) {
                        TELIQ_LOG(Warn, std::string("Skipping a team that cannot be read: ") + e.what());
                    }
                }
            }
            TELIQ_LOG(Debug,
                "Adapter team conversion has finished, notifying caller, number of teams: "
                    + std::to_string(teams.size()));
        }
        callOnce("Exception during callback from fetching teams: ", [&] { callback(teams, failed); });
    });
}

void TeamAdapter::getTeam(const teliq::guid& teamId, const std::string& sinceDate, TeamCallback callback)
{
    std::string path = "/teams/" + teamId.toTeliqString() + kTeamsQuery;
    if (!sinceDate.empty())
        path += kSinceParameter + sinceDate;
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(
        request(network::GET, path, web::json::value::null()), [weak, callback](const RestResponse& response) {
            if (!weak.lock())
                return;
            transport::AdapterTeam team;
            bool failed = !good(response);
            if (!failed) {
                try {
                    parseSingleTeam(response.json(), team);
                    TELIQ_LOG(Debug, "Adapter team conversion has finished, notifying caller");
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Exception during converting incoming team: ") + e.what());
                    team = transport::AdapterTeam();
                    failed = true;
                }
            }
            callOnce("Exception during callback from fetching a team: ", [&] { callback(team, failed); });
        });
}

void TeamAdapter::createTeam(const transport::AdapterTeam& team, TeamCallback callback)
{
    TELIQ_LOG(Debug, "Create new team room with a temp id of: " + team.id.toTeliqString());
    const teliq::guid self = mNetworkManager.get_shared()->getSelfUserId();
    auto rest = request(
        network::POST, "teams", ActivityBuilder::buildNewRoomActivity(team.title, team.summary, self, team.id));
    const auto encryptTitle = team.encryptTitle;
    const auto encryptSummary = team.encryptSummary;
    const auto createResource = team.createTeamResource;
    const teliq::guid temporaryId = team.id;
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    performRestRequestWithKmsMessage(
        rest,
        [createResource](MessageReady ready) {
            if (createResource)
                createResource(ready);
            else
                ready(std::string(), nullptr, teliq::Result::FailedResult(1, "no key-service resource", std::string()));
        },
        [encryptTitle, encryptSummary](web::json::value& body, const std::string& message, const KeyPtr& key) {
            const std::string uri = key ? key->mKeyUri : std::string();
            body["defaultActivityEncryptionKeyUrl"] = web::json::value::string(uri);
            body["encryptionKeyUrl"] = web::json::value::string(uri);
            body["displayName"] = web::json::value::string(encryptTitle ? encryptTitle(key) : std::string());
            body["summary"] = web::json::value::string(encryptSummary ? encryptSummary(key) : std::string());
            body["kmsMessage"] = web::json::value::string(message);
        },
        [weak, temporaryId, callback](const RestResponse& response, KeyPtr) {
            if (!weak.lock())
                return;
            transport::AdapterTeam created;
            bool failed = true;
            if (good(response)) {
                try {
                    parseSingleTeam(response.json(), created);
                    created.temporaryId = temporaryId;
                    failed = false;
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Exception during converting incoming team: ") + e.what());
                    created = transport::AdapterTeam();
                }
            } else {
                TELIQ_LOG(Warn, "Error in http response to team request");
            }
            // Outside the parse's handler: a callback that throws is not called again as a failure.
            callOnce("Exception during callback from creating a team: ", [&] { callback(created, failed); });
        });
}

void TeamAdapter::createTeamRoom(const transport::AdapterConversation& room, RoomCallback callback)
{
    TELIQ_LOG(Debug, "Create new team room with a temp id of: " + room.conversationId.toTeliqString());
    const teliq::guid self = mNetworkManager.get_shared()->getSelfUserId();
    const std::string path
        = "/teams/" + room.teamGeneralConversationId.toTeliqString() + "/conversations?includeAllTeamMembers=false";
    auto rest = request(network::POST, path,
        ActivityBuilder::buildNewRoomActivity(room.displayName, std::string(), self, room.conversationId));
    const auto encryptTitle = room.titleEncrypter;
    const auto generator = room.kmsMessageGenerator;
    const teliq::guid temporaryId = room.conversationId;
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    performRestRequestWithKmsMessage(
        rest,
        [generator](MessageReady ready) {
            if (generator)
                generator(ready);
            else
                ready(std::string(), nullptr, teliq::Result::FailedResult(1, "no key-service resource", std::string()));
        },
        [encryptTitle](web::json::value& body, const std::string& message, const KeyPtr& key) {
            const std::string uri = key ? key->mKeyUri : std::string();
            body["defaultActivityEncryptionKeyUrl"] = web::json::value::string(uri);
            body["encryptionKeyUrl"] = web::json::value::string(uri);
            body["displayName"] = web::json::value::string(encryptTitle ? encryptTitle(key) : std::string());
            body["kmsMessage"] = web::json::value::string(message);
        },
        [weak, temporaryId, callback](const RestResponse& response, KeyPtr) {
            if (!weak.lock())
                return;
            transport::AdapterConversation created;
            bool failed = true;
            if (good(response)) {
                try {
                    transport::ConversationParser::parseSingleConversation(response.json(), created);
                    created.temporaryId = temporaryId;
                    failed = false;
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Exception during creating new team room: ") + e.what());
                    created = transport::AdapterConversation();
                }
            } else {
                TELIQ_LOG(Warn, "Error in http response to new team room request");
            }
            callOnce("Exception during callback from creating a team room: ", [&] { callback(created, failed); });
        });
}

void TeamAdapter::joinTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, JoinCallback callback)
{
    const std::string path
        = "/teams/" + teamId.toTeliqString() + "/conversations/" + roomId.toTeliqString() + "/participants/";
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request(network::POST, path, web::json::value::null()),
        [weak, teamId, roomId, callback](const RestResponse& response) {
            if (!weak.lock())
                return;
            const auto result = teliq::Result::BuildResult(response);
            callOnce("Exception during callback from joining a team room: ", [&] { callback(teamId, roomId, result); });
        });
}

web::json::value TeamAdapter::activityBody(
    const transport::AdapterActivity& activity, const std::string& verb, const std::string& objectType)
{
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string(objectType);
    object["id"] = web::json::value::string(activity.objectId.toTeliqString());
    auto body = ActivityBuilder::buildActivity(verb, activity.actor.id.toTeliqString(), object);
    body["target"] = object;
    return body;
}

web::json::value TeamAdapter::updateBody(const transport::AdapterActivity& activity)
{
    const std::string teamId = activity.conversationId.toTeliqString();
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string("team");
    object["displayName"] = web::json::value::string(activity.displayName);
    object["summary"] = web::json::value::string(activity.content);
    object["id"] = web::json::value::string(teamId);
    auto body = ActivityBuilder::buildActivity("post", activity.actor.id.toTeliqString(), object);
    auto target = web::json::value::object();
    target["objectType"] = web::json::value::string("team");
    target["id"] = web::json::value::string(teamId);
    body["target"] = target;
    body["encryptionKeyUrl"] = web::json::value::string(activity.encryptionUrlForActivity);
    body["verb"] = web::json::value::string("update");
    body["objectType"] = web::json::value::string("activity");
    return body;
}

void TeamAdapter::post(const web::json::value& body, const std::string& errorText, const std::string& exceptionText,
    ResultCallback callback)
{
    std::weak_ptr<TeamAdapter> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request(network::POST, "activities", body),
        [weak, callback, errorText, exceptionText](const RestResponse& response) {
            if (!weak.lock())
                return;
            if (response.errorHappened())
                TELIQ_LOG(Debug, errorText);
            callOnce(exceptionText.c_str(), [&] { callback(teliq::Result::BuildResult(response)); });
        });
}

void TeamAdapter::sendActivity(const transport::AdapterActivity& activity, const std::string& verb,
    const std::string& objectType, ResultCallback callback)
{
    post(activityBody(activity, verb, objectType),
        "An error occured whilst attempting to sending an activity to the room, ID: "
            + activity.objectId.toTeliqString(),
        "Exception during callback from sending activity: ", std::move(callback));
}

void TeamAdapter::setTeamTitleAndSummary(const transport::AdapterActivity& activity, ResultCallback callback)
{
    post(updateBody(activity),
        "An error occured whilst attempting to set the Team name / summary for team ID: "
            + activity.conversationId.toTeliqString(),
        "Exception during callback from setting the team name / summary: ", std::move(callback));
}

void TeamAdapter::archiveTeam(const transport::AdapterActivity& activity, ResultCallback callback)
{
    sendActivity(activity, "archive", "team", std::move(callback));
}

void TeamAdapter::archiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback)
{
    sendActivity(activity, "archive", "conversation", std::move(callback));
}

void TeamAdapter::unarchiveTeam(const transport::AdapterActivity& activity, ResultCallback callback)
{
    sendActivity(activity, "unarchive", "team", std::move(callback));
}

void TeamAdapter::unarchiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback)
{
    sendActivity(activity, "unarchive", "conversation", std::move(callback));
}
