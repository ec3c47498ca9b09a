#include "core/people/ContactAdapter.h"

#include "core/network/RestResponse.h"
#include "core/runtime/Base64.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/UriUtils.h"

#include <cpprest/uri.h>

namespace transport {
namespace {

constexpr int32_t kNoStatus = 1503;

std::string textOf(const web::json::value& object, const char* key)
{
    if (!object.is_object() || !object.has_field(key))
        return {};
    const auto& value = object.at(key);
    return value.is_string() ? value.as_string() : std::string();
}

const web::json::value* objectOf(const web::json::value& object, const char* key)
{
    if (!object.is_object() || !object.has_field(key) || !object.at(key).is_object())
        return nullptr;
    return &object.at(key);
}

bool hasJson(const network::RestResponse& response)
{
    return response.dataType() == network::RestResponse::DataType::json;
}

int32_t codeOf(const network::RestResponse& response)
{
    return response.errorHappened() ? response.effectiveStatusCode() : 0;
}

// A person object of the directory.
AdapterParticipant parseParticipant(const web::json::value& json)
{
    AdapterParticipant p;
    if (!json.is_object())
        return p;
    p.objectType = textOf(json, "objectType");
    p.type = textOf(json, "type");
    auto id = textOf(json, "id");
    if (id.empty())
        id = textOf(json, "entryUUID");
    p.id = teliq::guid(id);
    p.displayName = textOf(json, "displayName");
    p.email = textOf(json, "emailAddress");
    if (p.email.empty())
        p.email = textOf(json, "email");
    p.orgId = teliq::guid(textOf(json, "orgId"));
    if (json.has_field("isExternal") && json.at("isExternal").is_boolean())
        p.isExternal = json.at("isExternal").as_bool();
    return p;
}

// The personal meeting room fields of a meeting-information answer.
void parseParticipantExtraInfo(const web::json::value& json, AdapterParticipant& p)
{
    if (!json.is_object())
        return;
    p.sipMeetingUri = textOf(json, "sipMeetingUri");
    p.callStateUrl = textOf(json, "callStateUrl");
    p.numericCode = textOf(json, "numericCode");
    p.uri = textOf(json, "uri");
    p.meetingNumber = textOf(json, "meetingNumber");
    p.meetingLink = textOf(json, "meetingLink");
    p.meetingName = textOf(json, "meetingName");
    if (const auto* numbers = objectOf(json, "callInNumbersInfo")) {
        p.globalCallInNumbersUrl = textOf(*numbers, "globalCallInNumberUrl");
        if (const auto* free = objectOf(*numbers, "callInTollFreeNumber"))
            p.callInTollFreeNumber = textOf(*free, "number");
        if (const auto* toll = objectOf(*numbers, "callInTollNumber"))
            p.callInTollNumber = textOf(*toll, "number");
    }
}

} // namespace

ContactAdapter::ContactAdapter(teliq::handle<network::INetworkManager> networkManager)
    : mNetworkManager(std::move(networkManager))
{
}

void ContactAdapter::onHalcynEventArrived(const web::json::value&)
{
}

void ContactAdapter::init()
{
    mNetworkManager.get_shared()->registerCallback(shared_from_this(), {});
}

void ContactAdapter::send(
    const network::RestRequest& request, std::function<void(const network::RestResponse&)> completion)
{
    std::weak_ptr<ContactAdapter> weak = weak_from_this();
    mNetworkManager.get_shared()->httpRestRequest(
        request, [weak, completion = std::move(completion)](const network::RestResponse& response) {
            auto self = weak.lock();
            if (!self)
                return;
            completion(response);
        });
}

void ContactAdapter::setSelfUserName(
    const std::string& name, std::function<void(NameChangeStatus, const network::NetworkResponse&)> callback)
{
    web::json::value body = web::json::value::object();
    body["displayName"] = web::json::value::string(name);
    network::RestRequest request(network::PATCH, network::IdentityLookup, "users/user", body, {}, {});
    send(request, [callback](const network::RestResponse& response) {
        network::NetworkResponse result;
        if (!response.errorHappened()) {
            result.success = true;
            callback(Success, result);
            return;
        }
        result.status = static_cast<uint16_t>(response.effectiveStatusCode());
        result.message = response.message();
        if (response.status() == 403) {
            TELIQ_LOG(Warn, "Not having credentials to set self user name.");
            callback(NotAuthorized, result);
        } else {
            TELIQ_LOG(Error, "Failed set self user name.");
            callback(Failed, result);
        }
    });
}

void ContactAdapter::getSelfUser(ParticipantCallback callback)
{
    network::RestRequest request(network::GET, network::IdentityLookup, "users", web::json::value::null(), {}, {});
    std::weak_ptr<ContactAdapter> weak = weak_from_this();
    send(request, [weak, callback](const network::RestResponse& response) {
        AdapterParticipant parsed;
        if (hasJson(response))
            parsed = parseParticipant(response.json());
        // Only the directory's own fields travel on.
        AdapterParticipant record;
        record.displayName = parsed.displayName;
        record.email = parsed.email;
        record.objectType = parsed.objectType;
        record.type = parsed.type;
        record.id = parsed.id;
        record.orgId = parsed.orgId;
        record.callParticipantType = parsed.callParticipantType;
        record.isNotFound = parsed.isNotFound;
        record.isExternal = parsed.isExternal;
        const int32_t code = codeOf(response);
        if (code != 0) {
            TELIQ_LOG(Error, "Error occurred when looking up self against QUARN: statusCode=" + std::to_string(code));
            callback(code, record);
            return;
        }
        auto self = weak.lock();
        if (!self)
            return;
        const auto selfId = self->mNetworkManager.get_shared()->getSelfUserId();
        if (selfId.isNull()) {
            // Without the self id the meeting room cannot be asked for; the
            // caller still hears back once.
            TELIQ_LOG(Error, "Self user looked up before the self user id is known");
            callback(kNoStatus, record);
            return;
        }
        // The meeting room is optional: the self lookup has already succeeded.
        self->getUserExtraInfo(
            selfId, record, [callback](int, const AdapterParticipant& filled) { callback(0, filled); });
    });
}

void ContactAdapter::getUserExtraInfo(
    const teliq::guid& contactId, const AdapterParticipant& participant, ParticipantCallback callback)
{
    if (contactId.isNull()) {
        TELIQ_ASSERT(!contactId.isNull());
        return;
    }
    const std::string path
        = "vantors/meetingInfo/" + contactId.toTeliqString() + "?type=PERSONAL_ROOM&useUriLookup=false";
    network::RestRequest request(network::GET, network::TeliqCalls, path, web::json::value::null(), {}, {});
    send(request, [participant, callback](const network::RestResponse& response) {
        AdapterParticipant filled = participant;
        if (hasJson(response))
            parseParticipantExtraInfo(response.json(), filled);
        callback(codeOf(response), filled);
    });
}

void ContactAdapter::claimPersonalMeetingRoom(
    const teliq::guid& userId, const std::string& roomName, const std::string& hostPin, ParticipantCallback callback)
{
    // The name is one path segment: it can neither climb out of the claim
    // address nor add segments or a query of its own.
    if (roomName.empty() || roomName == "." || roomName == "..") {
        TELIQ_LOG(Error, "Refusing to claim a personal meeting room without a usable room name");
        callback(400, AdapterParticipant());
        return;
    }
    web::json::value body = web::json::value::object();
    body["passcode"] = web::json::value::string(hostPin);
    body["userId"] = web::json::value::string(userId.toTeliqString());
    body["preferred"] = web::json::value::boolean(true);
    const std::string path = "drovikmeetings/" + web::uri::encode_data_string(roomName) + "/claim";
    network::RestRequest request(network::POST, network::Pravel, path, body, {}, {});
    send(request, [callback](const network::RestResponse& response) {
        AdapterParticipant filled;
        if (hasJson(response))
            parseParticipantExtraInfo(response.json(), filled);
        callback(codeOf(response), filled);
    });
}

void ContactAdapter::getUsers(const std::vector<teliq::guid>& ids, UsersCallback callback)
{
    if (ids.empty()) {
        callback(teliq::Result::FailedResult(1, "userIds empty", ""), {}, {});
        return;
    }
    std::string joined;
    for (const auto& id : ids) {
        if (!joined.empty())
            joined += ",";
        joined += id.toTeliqString();
    }
    UriUtils::UrlParameters query("people/");
    query.add("showAllTypes", std::string("true"));
    query.add("id", joined);
    const std::string path = query.toString();
    TELIQ_LOG(Debug, "Resolving contacts " + path);
    network::RestRequest request(
        network::GET, network::Mirolt, path, web::json::value::null(), "getContactDetails", {}, {});
    send(request, [callback](const network::RestResponse& response) {
        std::vector<AdapterParticipant> participants;
        std::vector<teliq::guid> notFound;
        if (response.errorHappened()) {
            TELIQ_LOG(Error,
                "Error occurred when looking up patricipant(s)against Mirolt: statusCode="
                    + std::to_string(response.effectiveStatusCode()));
        } else if (hasJson(response) && response.json().is_object()) {
            const auto& body = response.json();
            if (body.has_field("items") && body.at("items").is_array()) {
                for (const auto& item : body.at("items").as_array()) {
                    AdapterParticipant p;
                    p.displayName = textOf(item, "displayName");
                    p.type = textOf(item, "type");
                    if (item.is_object() && item.has_field("emails") && item.at("emails").is_array()) {
                        const auto& emails = item.at("emails").as_array();
                        if (emails.size() > 0 && emails.at(0).is_string())
                            p.email = emails.at(0).as_string();
                    }
                    const auto id = textOf(item, "id");
                    if (!id.empty())
                        p.id = getGuidFromMiroltPayload(id);
                    const auto org = textOf(item, "orgId");
                    if (!org.empty())
                        p.orgId = getGuidFromMiroltPayload(org);
                    participants.push_back(std::move(p));
                }
            }
            if (body.has_field("notFoundIds") && body.at("notFoundIds").is_array()) {
                for (const auto& id : body.at("notFoundIds").as_array()) {
                    if (id.is_string())
                        notFound.push_back(getGuidFromMiroltPayload(id.as_string()));
                }
            }
        }
        callback(teliq::Result::BuildResult(response), participants, notFound);
    });
}

teliq::guid ContactAdapter::getGuidFromMiroltPayload(const std::string& payload)
{
    const auto bytes = ::base64Decode(payload);
    const std::string text(bytes.begin(), bytes.end());
    const auto slash = text.rfind('/');
    std::string candidate;
    if (slash != std::string::npos && slash + 1 < text.size())
        candidate = text.substr(slash + 1);
    if (candidate == "consumer")
        candidate.clear();
    return teliq::guid(candidate);
}

} // namespace transport
