#include "core/encryption/AclAdapter.h"

#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

namespace {

network::RestResponse failedResponse(const char* why)
{
    return network::RestResponse(0, std::string(), 0, std::string(why));
}

bool hasJsonBody(const network::RestResponse& response)
{
    return response.dataType() == network::RestResponse::DataType::json;
}

std::string textOf(const web::json::value& object, const char* name)
{
    return object.has_string_field(name) ? object.at(name).as_string() : std::string();
}

} // namespace

std::shared_ptr<IAclAdapter> IAclAdapter::CreateInstance(teliq::handle<ICoreFramework> core)
{
    return std::make_shared<AclAdapter>(core.get_shared()->getNetworkManager());
}

AclAdapter::AclAdapter(const teliq::handle<network::INetworkManager>& networkManager)
    : KmsMessageRefreshHelper<AclAdapter>(networkManager)
    , mNetworkManager(networkManager)
{
}

IAclAdapter::AclCallbackResult AclAdapter::mapStatus(const network::RestResponse& response)
{
    switch (response.effectiveStatusCode()) {
    case 200:
        return Success;
    case 400:
        return FailureBadRequest;
    case 401:
        return FailureUnauthorized;
    case 403:
        return FailureForbidden;
    case 404:
        return FailureNotFound;
    default:
        return FailureOther;
    }
}

network::RestRequest AclAdapter::createGetRequest(const std::string& path) const
{
    return network::RestRequest(
        network::GET, network::AclRead, path, web::json::value::null(), std::map<std::string, std::string>(), {});
}

void AclAdapter::sendRead(
    const network::RestRequest& request, std::function<void(const network::RestResponse&)> step) const
{
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        step(failedResponse("The network front is gone"));
        return;
    }
    std::weak_ptr<const AclAdapter> weak = weak_from_this();
    front->httpRestRequest(request, [weak, step](const network::RestResponse& response) {
        // The caller hears of every request, also one whose adapter is gone.
        step(weak.expired() ? failedResponse("The adapter is gone") : response);
    });
}

void AclAdapter::getAclDetails(const std::string& aclId,
    std::function<void(AclCallbackResult, const transport::GetAclDetailsResponse&)> callback) const
{
    const std::string path = "/acls/" + aclId;
    TELIQ_LOG(Debug, "GetAclDetails request actionUri " + path);
    sendRead(createGetRequest(path), [callback](const network::RestResponse& response) {
        const auto mapped = mapStatus(response);
        transport::GetAclDetailsResponse record;
        // A 200 without a body is no answer: it is reported as a failure.
        if (response.status() == 200 && hasJsonBody(response)) {
            TELIQ_LOG(Debug, "GET /acls/{acl-l} response SUCCESS: " + std::to_string(response.effectiveStatusCode()));
            record.kmsResourceUrl = textOf(response.json(), "kmsResourceUrl");
            callback(Success, record);
            return;
        }
        TELIQ_LOG(Warn, "GET /acls/{acl-l} response FAILURE: " + std::to_string(response.effectiveStatusCode()));
        callback(mapped == Success ? FailureOther : mapped, record);
    });
}

void AclAdapter::getIncomingAclLinks(const std::string& aclId,
    std::function<void(AclCallbackResult, const transport::GetAclLinksResponse&)> callback) const
{
    const std::string path = "/acls/" + aclId + "/links?linkType=INCOMING";
    sendRead(createGetRequest(path), [callback](const network::RestResponse& response) {
        const auto mapped = mapStatus(response);
        transport::GetAclLinksResponse record;
        if (response.status() == 204 || (response.status() == 200 && hasJsonBody(response))) {
            TELIQ_LOG(
                Debug, "GET /acls/{acl-l}/links response SUCCESS: " + std::to_string(response.effectiveStatusCode()));
            if (hasJsonBody(response) && response.json().is_array()) {
                for (const auto& element : response.json().as_array()) {
                    record.links.push_back(
                        {textOf(element, "aclUrl"), textOf(element, "linkedAclUrl"), textOf(element, "linkType")});
                }
            }
            callback(Success, record);
            return;
        }
        TELIQ_LOG(Warn, "GET /acls/{acl-l}/links response FAILURE: " + std::to_string(response.effectiveStatusCode()));
        callback(mapped == Success ? FailureOther : mapped, record);
    });
}

void AclAdapter::deleteIncomingAclLink(const std::string& aclId, const std::string& linkedAcl,
    KmsMessageProducer producer,
    std::function<void(AclCallbackResult, const transport::DeleteAclLinkResponse&)> callback)
{
    web::json::value body = web::json::value::object();
    body["linkedAcl"] = web::json::value::string(linkedAcl);
    body["aclLinkType"] = web::json::value::string("INCOMING");
    body["aclLinkOperation"] = web::json::value::string("DELETE");
    network::RestRequest request(
        network::PUT, network::AclWrite, "/acls/" + aclId + "/links", body, std::map<std::string, std::string>(), {});
    std::weak_ptr<AclAdapter> weak = weak_from_this();
    performRestRequestWithKmsMessage(
        request,
        [producer](MessageReady ready) {
            producer(
                [ready](const std::string& message, const teliq::Result& result) { ready(message, nullptr, result); });
        },
        [](web::json::value& json, const std::string& message, const KeyPtr&) {
            json["kmsMessage"] = web::json::value::string(message);
        },
        [weak, callback](const network::RestResponse& response, KeyPtr) {
            transport::DeleteAclLinkResponse record;
            if (weak.expired()) {
                callback(FailureOther, record);
                return;
            }
            if (hasJsonBody(response))
                parseDeleteAclLinkResponse(response.json(), record);
            const auto mapped = mapStatus(response);
            if (response.status() == 200 && hasJsonBody(response))
                callback(Success, record);
            else
                callback(mapped == Success ? FailureOther : mapped, record);
        });
}

void AclAdapter::parseDeleteAclLinkResponse(const web::json::value& body, transport::DeleteAclLinkResponse& record)
{
    if (body.has_string_field("kmsMessage"))
        record.kmsMessage = body.at("kmsMessage").as_string();
    if (body.has_string_field("message"))
        record.message = body.at("message").as_string();
}

transport::KmsResponse AclAdapter::parseKmsResponse(const std::string& text) const
{
    transport::KmsResponse record;
    web::json::value json;
    try {
        json = web::json::value::parse(text);
    } catch (const std::exception&) {
        // Key-service answers are never written to the log.
        TELIQ_LOG(Error,
            "Invalid JSON: the key-service response of " + std::to_string(text.size()) + " characters does not parse");
        return record;
    }
    if (!json.is_object())
        return record;
    if (json.has_number_field("status") && json.at("status").is_integer()) {
        const auto number = json.at("status").as_number();
        if (number.is_int32())
            record.status = number.to_int32();
    }
    if (json.has_string_field("reason"))
        record.reason = json.at("reason").as_string();
    return record;
}
