// The adapter's upload sessions and transfers, room keys, flags, room
// avatars and retention policies.
#include "core/conversation/ActivityBuilder.h"
#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/ConversationAdapter_p.h"
#include "core/conversation/JsonMembers_p.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"

using namespace conversation::detail;
using AdapterExtractUtilities::extract;
using network::RestRequest;
using network::RestResponse;

namespace {

web::json::value createUpdateKeyJson(const transport::AdapterActivity& activity)
{
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string("conversation");
    auto body = ActivityBuilder::buildActivity("updateKey", activity.actor.id.toTeliqString(), object);
    body["clientTempId"] = web::json::value::string(activity.activityId.toTeliqString());
    auto target = web::json::value::object();
    target["objectType"] = web::json::value::string("conversation");
    target["id"] = web::json::value::string(activity.conversationId.toTeliqString());
    body["target"] = target;
    return body;
}

void fillKey(web::json::value& body, const std::string& message, const std::shared_ptr<model::EncryptionKey>& key)
{
    body["kmsMessage"] = web::json::value::string(message);
    const std::string uri = key ? key->mKeyUri : std::string();
    body["object"]["defaultActivityEncryptionKeyUrl"] = web::json::value::string(uri);
    body["object"]["encryptionKeyUrl"] = web::json::value::string(uri);
}

RestRequest absolute(
    network::HttpMethod method, const std::string& url, const web::json::value& body, const std::string& name)
{
    // The address is the server's; the HTTP client gives it the bearer token
    // only when the catalogue names its host and it is https.
    RestRequest request(method, url, std::string(), body, {}, {});
    request.eventName = name;
    return request;
}

} // namespace

void ConversationAdapter::startUploadSession(
    const std::string& spaceUrl, int64_t fileSize, UploadSessionCallback callback)
{
    auto body = web::json::value::object();
    body["fileSize"] = web::json::value::number(fileSize);
    send(absolute(network::POST, spaceUrl + "/upload_sessions", body, "startUploadSession"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            std::string upload;
            std::string finish;
            if (!usable(response)) {
                TELIQ_LOG(Error, "There was an error retrieving the space url");
            } else if (!extract(response.json(), "uploadUrl", upload)) {
                TELIQ_LOG(Error, "Expected a uploadUrl response");
            } else if (!extract(response.json(), "finishUploadUrl", finish)) {
                TELIQ_LOG(Error, "Expected a finishUploadUrl response");
                upload.clear();
            }
            invokeOnce("startUploadSession", [&] { callback(upload, finish); });
        });
}

void ConversationAdapter::endUploadSession(
    const std::string& finishUrl, int64_t size, EndUploadSessionCallback callback)
{
    auto body = web::json::value::object();
    body["size"] = web::json::value::number(size);
    body["transcode"] = web::json::value::string("true");
    send(absolute(network::POST, finishUrl, body, "endUploadSession"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            const auto status = static_cast<uint16_t>(statusOf(response));
            std::string download;
            if (!usable(response))
                TELIQ_LOG(Error, "There was an error ending the upload session");
            else if (!extract(response.json(), "downloadUrl", download))
                TELIQ_LOG(Error, "There was an error ending the upload session, downloadUrl not found");
            invokeOnce("endUploadSession", [&] { callback(download, status); });
        });
}

void ConversationAdapter::uploadContentFromMemory(
    const std::string& url, const Bytes& bytes, const teliq::guid& id, Transform transform, UploadCallback callback)
{
    network::DataTransferRequest request(url, bytes, transform, network::DataTransferTelemetry{id, {}, {}});
    mNetworkManager.get_shared()->uploadContentFromMemory(request, std::move(callback));
}

void ConversationAdapter::uploadContentFromFile(const std::string& url, const std::string& path, const teliq::guid& id,
    Transform transform, UploadCallback callback)
{
    network::DataTransferRequest request(url, path, transform, network::DataTransferTelemetry{id, {}, {}});
    mNetworkManager.get_shared()->uploadContentFromFile(request, std::move(callback));
}

void ConversationAdapter::downloadContentToFile(const std::string& url, const std::string& path, const teliq::guid& id,
    Transform transform, DownloadCallback callback)
{
    network::DataTransferRequest request(url, path, transform, network::DataTransferTelemetry{id, {}, {}});
    mNetworkManager.get_shared()->downloadContentToFile(request,
        [callback](int progress, teliq::NamedBool<teliq::FinishedBoolTag> finished,
            const std::vector<unsigned char>& data, const std::string& text,
            const teliq::Result& result) { callback(progress, finished, data, text, result); });
}

void ConversationAdapter::createKRO(const transport::AdapterActivity& activity, KeyActivityCallback callback)
{
    TELIQ_LOG(
        Debug, "Attempting to create KRO for conversation: " + activity.conversation.conversationId.toTeliqString());
    sendKeyActivity(activity, activity, true, std::move(callback));
}

void ConversationAdapter::updateKey(const transport::AdapterActivity& activity, KeyActivityCallback callback)
{
    const std::string room = activity.conversation.conversationId.toTeliqString();
    TELIQ_LOG(Debug, "Updating Key " + room);
    // Every key update carries a new client id.
    transport::AdapterActivity fresh = activity;
    fresh.activityId = teliq::guid::generateGuid();
    TELIQ_LOG(Debug,
        "Server has prevented the creation of a new KRO, attempting to bind a new key instead for conversation: "
            + room);
    sendKeyActivity(activity, fresh, false, std::move(callback));
}

void ConversationAdapter::sendKeyActivity(const transport::AdapterActivity& activity,
    const transport::AdapterActivity& sent, bool create, KeyActivityCallback callback)
{
    RestRequest request(network::POST, network::Conversation, "activities", createUpdateKeyJson(sent),
        create ? "createKRO" : "updateKey", {}, {});
    const std::string activityId = activity.activityId.toTeliqString();
    const std::string room = activity.conversation.conversationId.toTeliqString();
    std::weak_ptr<ConversationAdapter> weak = shared_from_this();
    auto generator = activity.kmsMessageGenerator;
    if (!generator) {
        // Nothing to carry: fails like a message that could not be made.
        generator = [](transport::KmsMessageReady ready) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(kNoAnswer));
        };
    }
    performRestRequestWithKmsMessage(request, generator, fillKey,
        [weak, callback, create, activityId, room](
            const RestResponse& response, std::shared_ptr<model::EncryptionKey> key) {
            if (!weak.lock())
                return;
            const auto result = built(response);
            std::string text;
            std::shared_ptr<model::EncryptionKey> given;
            teliq::Result handed = result;
            if (create && response.status() == 409) {
                TELIQ_LOG(Debug,
                    "Failed to create KRO with activity: " + activityId
                        + " due to conflict (a v2 KRO already exists), in conversartion: " + room);
            } else if (result.errorHappened() || result.errorCode != 0) {
                TELIQ_LOG(Error,
                    std::string(
                        create ? "Failed to create KRO with activity: " : "Failed to update key with activity: ")
                        + activityId + ", in conversartion: " + room);
            } else {
                const web::json::value* object
                    = usable(response) ? transport::json::member(response.json(), "object") : nullptr;
                const bool found = create ? (object != nullptr && extract(*object, "kmsResourceObjectUrl", text))
                                          : (usable(response) && extract(response.json(), "kmsMessage", text));
                if (found) {
                    given = key;
                } else {
                    TELIQ_LOG(Error,
                        std::string(create ? "Invalid response from server. Failed to create KRO with activity: "
                                           : "Invalid server response, missing kmsMessage. Failed to update key "
                                             "with activity: ")
                            + activityId + ", in conversartion: " + room);
                    text.clear();
                    handed = teliq::Result::FailedResult(kInvalidKmsResponse, std::string(), std::string());
                }
            }
            invokeOnce(create ? "createKRO" : "updateKey", [&] { callback(text, given, handed); });
        });
}

void ConversationAdapter::flagMessage(
    const teliq::guid& conversationId, const teliq::guid& messageId, FlagsCallback callback)
{
    // The flagged activity's address on the catalogue's current conversation service.
    std::string base = mNetworkManager.get_shared()->getEndpointUrl(network::Conversation);
    if (!base.empty() && base.back() != '/')
        base += '/';
    auto body = web::json::value::object();
    body["flag-item"] = web::json::value::string(base + "activities/" + messageId.toTeliqString());
    body["state"] = web::json::value::string("flagged");
    RestRequest request(network::POST, network::Flags, "flags", body, "flagMessage", {}, {});
    send(request, [callback, conversationId, messageId](ConversationAdapter&, const RestResponse& response) {
        std::vector<transport::AdapterFlag> flags;
        transport::FlagError error = transport::NoError;
        if (!usable(response)) {
            TELIQ_LOG(Warn, "Flag message failed, status code: " + statusText(response));
            error = response.status() == 400 ? transport::BadRequest : transport::Failed;
        } else {
            transport::AdapterFlag flag;
            extract(response.json(), "id", flag.flagId);
            long created = 0;
            AdapterExtractUtilities::extractTime(response.json(), "date-created", created);
            flag.dateCreated = created;
            flag.activity.conversationId = conversationId;
            flag.activity.activityId = messageId;
            flags.push_back(std::move(flag));
        }
        invokeOnce("flagMessage", [&] { callback(flags, error); });
    });
}

void ConversationAdapter::unflagMessage(const teliq::guid& flagId, FlagsCallback callback)
{
    RestRequest request(network::DELETE, network::Flags, "flags/" + flagId.toTeliqString(), web::json::value::null(),
        "unflagMessage", {}, {});
    send(request, [callback, flagId](ConversationAdapter&, const RestResponse& response) {
        std::vector<transport::AdapterFlag> flags;
        transport::FlagError error = transport::NoError;
        if (response.errorHappened()) {
            error = transport::Failed;
            TELIQ_LOG(Warn, "Failed to unflag message, status code: " + statusText(response));
        } else {
            transport::AdapterFlag flag;
            flag.flagId = flagId;
            flags.push_back(std::move(flag));
        }
        invokeOnce("unflagMessage", [&] { callback(flags, error); });
    });
}

void ConversationAdapter::uploadRoomAvatar(const transport::AdapterUploadRoomAvatar& avatar, ResultCallback callback)
{
    auto body = ActivityBuilder::buildActivity("assign", avatar.actor.id.toTeliqString());
    body["encryptionKeyUrl"] = web::json::value::string(avatar.encryptionKeyUrl);
    auto file = web::json::value::object();
    file["objectType"] = web::json::value::string("file");
    file["mimeType"] = web::json::value::string(avatar.mimeType);
    file["fileSize"] = web::json::value::number(static_cast<uint64_t>(avatar.fileSize));
    file["scr"] = web::json::value::string(avatar.scr);
    file["url"] = web::json::value::string(avatar.url);
    auto files = web::json::value::object();
    files["items"] = web::json::value::array({file});
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string("content");
    object["contentCategory"] = web::json::value::string("images");
    object["files"] = files;
    body["object"] = object;
    auto target = web::json::value::object();
    target["objectType"] = web::json::value::string("conversation");
    target["id"] = web::json::value::string(avatar.conversationId.toTeliqString());
    body["target"] = target;
    RestRequest request(network::POST, network::Conversation, "activities", body, "uploadRoomAvatar", {}, {});
    auto complete = [callback](const RestResponse& response) {
        if (callback)
            invokeOnce("uploadRoomAvatar", [&] { callback(resultOf(response, kPostUnreadable)); });
    };
    if (avatar.kmsMessageGenerator) {
        const auto generator = avatar.kmsMessageGenerator;
        performRestRequestWithKmsMessage(
            request,
            [generator](transport::KmsMessageReady ready) {
                generator([ready](const std::string& message, const std::shared_ptr<model::EncryptionKey>&,
                              const teliq::Result& result) { ready(message, nullptr, result); });
            },
            [](web::json::value& json, const std::string& message, const std::shared_ptr<model::EncryptionKey>&) {
                json["kmsMessage"] = web::json::value::string(message);
            },
            [complete](const RestResponse& response, std::shared_ptr<model::EncryptionKey>) { complete(response); });
    } else {
        send(request, [complete](ConversationAdapter&, const RestResponse& response) { complete(response); });
    }
}

void ConversationAdapter::removeRoomAvatar(const transport::AdapterActivity& activity, ResultCallback callback)
{
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string("content");
    auto body = ActivityBuilder::buildActivity("unassign", activity.actor.id.toTeliqString(), object);
    auto target = web::json::value::object();
    target["objectType"] = web::json::value::string("conversation");
    target["id"] = web::json::value::string(activity.conversationId.toTeliqString());
    body["target"] = target;
    const std::string failure = "Actvity request unassign for target " + activity.conversationId.toTeliqString()
        + " and ID: " + activity.objectId.toTeliqString() + " failed.";
    RestRequest request(network::POST, network::Conversation, "activities", body, "removeRoomAvatar", {}, {});
    sendDetached(request, [callback, failure](const RestResponse& response) {
        const auto result = resultOf(response, kPostUnreadable);
        if (result.errorHappened())
            TELIQ_LOG(Warn, failure);
        if (callback)
            invokeOnce("removeRoomAvatar", [&] { callback(result); });
    });
}

void ConversationAdapter::syncDataRetentionPolicy(const std::string& retentionUrl, RetentionCallback callback)
{
    send(absolute(network::GET, retentionUrl, web::json::value::null(), "syncDataRetentionPolicy"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            int32_t days = -1;
            const bool ok = usable(response);
            if (ok)
                extract(response.json(), "retentionDays", days);
            if (callback)
                invokeOnce("syncDataRetentionPolicy", [&] { callback(ok, days); });
        });
}

void ConversationAdapter::syncDataRetentionPolicies(
    const std::set<std::string>& retentionUrls, RetentionsCallback callback)
{
    std::vector<web::json::value> urls;
    for (const auto& url : retentionUrls)
        urls.push_back(web::json::value::string(url));
    auto body = web::json::value::object();
    body["retentionUrls"] = web::json::value::array(urls);
    RestRequest request(network::POST, network::Retention, "organizations", body, "syncDataRetentionPolicy", {}, {});
    send(request, [callback](ConversationAdapter&, const RestResponse& response) {
        std::vector<transport::AdapterRetentionItem> items;
        bool ok = usable(response) && response.json().has_array_field("items");
        if (ok) {
            for (const auto& entry : response.json().at("items").as_array()) {
                transport::AdapterRetentionItem item;
                extract(entry, "retentionUrl", item.retentionUrl);
                extract(entry, "retentionDays", item.retentionDays);
                extract(entry, "status", item.status);
                if (const auto* display = transport::json::member(entry, "retentionDisplayData");
                    display != nullptr && display->is_array()) {
                    int32_t* targets[] = {&item.displayFirst, &item.displaySecond, &item.displayThird};
                    size_t index = 0;
                    for (const auto& number : display->as_array()) {
                        if (index == 3)
                            break;
                        if (number.is_number() && number.as_number().is_int32())
                            *targets[index] = number.as_number().to_int32();
                        ++index;
                    }
                }
                extract(entry, "retentionPeriodDisplayUnit", item.displayUnit);
                if (item.status != 200)
                    TELIQ_LOG(Debug,
                        "retention failed for url:[" + item.retentionUrl + "] status:[" + std::to_string(item.status)
                            + "]");
                items.push_back(std::move(item));
            }
        }
        if (callback)
            invokeOnce("syncDataRetentionPolicies", [&] { callback(ok, items); });
    });
}
