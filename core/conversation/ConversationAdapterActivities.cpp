// The adapter's posted activities and room changes: messages, acknowledgements,
// deletions, typing, room creation, titles, hide, leave, move, toggles,
// moderators, participants and the e-mail lookup.
#include "core/conversation/ActivityBuilder.h"
#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/ConversationAdapter_p.h"
#include "core/conversation/ConversationParser.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/TeliqAssert.h"

using namespace conversation::detail;
using network::HttpMethod;
using network::RestRequest;
using network::RestResponse;

namespace {

RestRequest post(const std::string& path, const web::json::value& body, const std::string& name)
{
    return RestRequest(network::POST, network::Conversation, path, body, name, {}, {});
}

web::json::value typedObject(const std::string& type, const teliq::guid& id)
{
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string(type);
    object["id"] = web::json::value::string(id.toTeliqString());
    return object;
}

web::json::value roomTarget(const teliq::guid& id)
{
    return typedObject("conversation", id);
}

// The record's key-service message; a record without a source of one fails
// like a message that could not be made, and nothing is sent.
transport::KmsMessageGenerator orFailure(const transport::KmsMessageGenerator& generator)
{
    if (generator)
        return generator;
    return [](transport::KmsMessageReady ready) {
        ready(std::string(), nullptr, teliq::Result::FailedResultClientError(kNoAnswer));
    };
}

// The key-service message of the record, handed on without a key.
transport::KmsMessageGenerator messageOnly(const transport::KmsMessageGenerator& generator)
{
    return [generator](transport::KmsMessageReady ready) {
        if (!generator) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(kNoAnswer));
            return;
        }
        generator([ready](const std::string& message, const std::shared_ptr<model::EncryptionKey>&,
                      const teliq::Result& result) { ready(message, nullptr, result); });
    };
}

void setKmsMessage(web::json::value& body, const std::string& message, const std::shared_ptr<model::EncryptionKey>&)
{
    body["kmsMessage"] = web::json::value::string(message);
}

} // namespace

void ConversationAdapter::makeActivityRequest(const transport::AdapterActivity& activity, const std::string& objectType,
    const std::string& verb, const std::string& tag, ResultCallback callback)
{
    auto object = typedObject(objectType, activity.objectId);
    if (!tag.empty())
        object["tags"] = web::json::value::array({web::json::value::string(tag)});
    auto body = ActivityBuilder::buildActivity(verb, activity.actor.id.toTeliqString(), object);
    body["target"] = roomTarget(activity.conversationId);
    const std::string failure = "Actvity request " + verb + " for target " + activity.conversationId.toTeliqString()
        + " and ID: " + activity.objectId.toTeliqString() + " failed.";
    send(post("activities", body, verb), [callback, failure, verb](ConversationAdapter&, const RestResponse& response) {
        const auto result = resultOf(response, kPostUnreadable);
        if (result.errorHappened())
            TELIQ_LOG(Warn, failure);
        if (callback)
            invokeOnce(verb.c_str(), [&] { callback(result); });
    });
}

void ConversationAdapter::sendAcknowledge(const transport::AdapterActivity& activity, ResultCallback callback)
{
    makeActivityRequest(activity, "activity", "acknowledge", std::string(), std::move(callback));
}

void ConversationAdapter::deleteMessage(const transport::AdapterActivity& activity, ResultCallback callback)
{
    makeActivityRequest(activity, "activity", "delete", std::string(), std::move(callback));
}

void ConversationAdapter::toggleFavoriteRoom(
    const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", on ? "favorite" : "unfavorite", std::string(), std::move(callback));
}

void ConversationAdapter::toggleLockRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", on ? "lock" : "unlock", std::string(), std::move(callback));
}

void ConversationAdapter::toggleMuteRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", on ? "mute" : "unmute", std::string(), std::move(callback));
}

void ConversationAdapter::assignModerator(const transport::AdapterActivity& activity, ResultCallback callback)
{
    makeActivityRequest(activity, "person", "assignModerator", std::string(), std::move(callback));
}

void ConversationAdapter::removeModerator(const transport::AdapterActivity& activity, ResultCallback callback)
{
    makeActivityRequest(activity, "person", "unassignModerator", std::string(), std::move(callback));
}

void ConversationAdapter::toggleMentionsNotifications(
    const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", "tag", on ? "MENTION_NOTIFICATIONS_ON" : "MENTION_NOTIFICATIONS_OFF",
        std::move(callback));
}

void ConversationAdapter::toggleMessageNotifications(
    const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", "tag", on ? "MESSAGE_NOTIFICATIONS_ON" : "MESSAGE_NOTIFICATIONS_OFF",
        std::move(callback));
}

void ConversationAdapter::resetMentionsNotifications(
    const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", "untag",
        on ? "MENTION_NOTIFICATIONS_ON" : "MENTION_NOTIFICATIONS_OFF", std::move(callback));
}

void ConversationAdapter::resetMessageNotifications(
    const transport::AdapterActivity& activity, bool on, ResultCallback callback)
{
    makeActivityRequest(activity, "conversation", "untag",
        on ? "MESSAGE_NOTIFICATIONS_ON" : "MESSAGE_NOTIFICATIONS_OFF", std::move(callback));
}

void ConversationAdapter::sendMessage(const transport::AdapterActivity& activity, ActivitiesCallback callback)
{
    // A message goes out only under a key that receivers can fetch.
    if (activity.encryptionUrlForActivity.empty()) {
        TELIQ_LOG(Error,
            "Failed to send message: " + activity.activityId.toTeliqString()
                + " in conversartion: " + activity.conversationId.toTeliqString() + ", it has no encryption key");
        invokeOnce("sendMessage", [&] { callback({}, teliq::Result::FailedResultClientError(kPostUnreadable)); });
        return;
    }
    const auto [body, path] = ActivityBuilder::buildSendMessageActivity(activity);
    const std::string failure = "Failed to send message: " + activity.activityId.toTeliqString()
        + " in conversartion: " + activity.conversationId.toTeliqString();
    send(post(path, body, "sendMessage"), [callback, failure](ConversationAdapter&, const RestResponse& response) {
        std::vector<transport::AdapterActivity> sent;
        teliq::Result result = built(response);
        if (result.errorHappened() || result.errorCode != 0) {
            TELIQ_LOG(Warn, failure);
        } else if (!hasJson(response) || !response.json().is_object()) {
            TELIQ_LOG(Warn, "Failed to parse server response[SendMessage]:not an activity");
            result = malformed(response, kPostUnreadable, "The answer is not an activity");
        } else {
            try {
                transport::AdapterActivity copy;
                if (!transport::ConversationParser::convertActivityItem(response.json(), copy, web::json::value()))
                    throw std::runtime_error("the activity has no publication time");
                TELIQ_ASSERT(!copy.temporaryId.isNull());
                sent.push_back(std::move(copy));
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Failed to parse server response[SendMessage]:") + e.what());
                result = malformed(response, kPostUnreadable, e.what());
            }
        }
        invokeOnce("sendMessage", [&] { callback(sent, result); });
    });
}

void ConversationAdapter::sendIsTyping(const transport::AdapterIsTyping& typing)
{
    auto body = web::json::value::object();
    body["conversationId"] = web::json::value::string(typing.conversationId.toTeliqString());
    body["eventType"] = web::json::value::string(typing.isTyping ? "status.start_typing" : "status.stop_typing");
    sendDetached(post("status/typing", body, "sendIsTyping"), [](const RestResponse&) {});
}

void ConversationAdapter::createRoom(
    const transport::AdapterConversation& room, const teliq::guid& temporaryId, ConversationCallback callback)
{
    TELIQ_LOG(Debug,
        "createRoom tempId: " + temporaryId.toTeliqString() + " with " + std::to_string(room.participants.size())
            + " participants.");
    const std::string self = mNetworkManager.get_shared()->getSelfUserId().toTeliqString();
    std::vector<web::json::value> items;
    items.reserve(room.participants.size() + 1);
    items.push_back(ActivityBuilder::buildActivity("create", self, temporaryId.toTeliqString()));
    for (const auto& participant : room.participants)
        items.push_back(
            ActivityBuilder::buildActivity("add", self, ActivityBuilder::buildPerson(participant.id.toTeliqString())));
    auto body = web::json::value::object();
    body["objectType"] = web::json::value::string("conversation");
    auto activities = web::json::value::object();
    activities["items"] = web::json::value::array(items);
    body["activities"] = activities;
    std::string path = "conversations?forceCreate=true";
    if (room.one_to_one) {
        body["tags"] = web::json::value::array({web::json::value::string("ONE_ON_ONE")});
        path = "conversations";
    }
    auto request = post(path, body, "createRoom");
    const auto titleEncrypter = room.titleEncrypter;
    std::weak_ptr<ConversationAdapter> weak = shared_from_this();
    performRestRequestWithKmsMessage(
        request, orFailure(room.kmsMessageGenerator),
        [titleEncrypter](
            web::json::value& json, const std::string& message, const std::shared_ptr<model::EncryptionKey>& key) {
            const std::string uri = key ? key->mKeyUri : std::string();
            json["defaultActivityEncryptionKeyUrl"] = web::json::value::string(uri);
            json["encryptionKeyUrl"] = web::json::value::string(uri);
            json["displayName"] = web::json::value::string(titleEncrypter ? titleEncrypter(key) : std::string());
            // A room keyed without a new resource carries no message.
            if (!message.empty())
                json["kmsMessage"] = web::json::value::string(message);
        },
        [weak, room, temporaryId, callback](const RestResponse& response, std::shared_ptr<model::EncryptionKey>) {
            auto self = weak.lock();
            if (!self)
                return;
            self->handleCreateConversationHttpResponse(response, room, temporaryId, callback);
        });
}

void ConversationAdapter::handleCreateConversationHttpResponse(const RestResponse& response,
    const transport::AdapterConversation& room, const teliq::guid& temporaryId, const ConversationCallback& callback)
{
    TELIQ_LOG(Debug,
        "Room creation response have arrived: : " + temporaryId.toTeliqString() + " with result "
            + std::to_string(response.errorHappened()));
    transport::AdapterConversation created;
    teliq::Result result;
    if (!response.errorHappened()) {
        if (!hasJson(response) || !response.json().is_object()) {
            TELIQ_LOG(Warn, "Failed to parse server response[CreateConversation]: not a room");
            result = malformed(response, kRoomUnreadable, "The answer is not a room");
        } else {
            try {
                transport::ConversationParser::parseSingleConversation(response.json(), created);
                result = built(response);
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Failed to parse server response[CreateConversation]: ") + e.what());
                created = transport::AdapterConversation();
                result = malformed(response, kRoomUnreadable, e.what());
            }
        }
    } else if (response.status() == 409 && room.one_to_one) {
        TELIQ_LOG(Debug,
            "Status code 409 returned for create one-to-one conversation, attempting to get existing conversation...");
        TELIQ_LOG(Debug,
            "get existing one-to-one room tempId: " + temporaryId.toTeliqString() + " with "
                + std::to_string(room.participants.size()) + " participants.");
        TELIQ_ASSERT(room.participants.size() == 2);
        const teliq::guid selfId = mNetworkManager.get_shared()->getSelfUserId();
        // The other person: never read past the list, never the signed-in user.
        const transport::AdapterParticipant* other = nullptr;
        for (const auto& participant : room.participants) {
            if (participant.id != selfId) {
                other = &participant;
                break;
            }
        }
        if (other != nullptr) {
            getOneOnOneConversationIfExistsForUser(other->id, temporaryId, room.activitiesLimit, callback);
            return;
        }
        result = built(response);
    } else {
        result = built(response);
        if (hasJson(response))
            AdapterExtractUtilities::extract(response.json(), "kmsMessage", created.kmsMessage);
        TELIQ_LOG(Warn,
            "Error in http response to conversation request code: " + std::to_string(statusOf(response))
                + " msg: " + response.message());
    }
    invokeOnce("createRoom", [&] { callback(created, result); });
}

void ConversationAdapter::setConversationTitle(const transport::AdapterActivity& activity, ActivityCallback callback)
{
    auto object = typedObject("conversation", activity.conversationId);
    object["displayName"] = web::json::value::string(activity.displayName);
    auto body = ActivityBuilder::buildActivity("post", activity.actor.id.toTeliqString(), object);
    body["target"] = roomTarget(activity.conversationId);
    body["encryptionKeyUrl"] = web::json::value::string(activity.encryptionUrlForActivity);
    body["verb"] = web::json::value::string("update");
    send(post("activities", body, "setConversationTitle"),
        [callback](ConversationAdapter&, const RestResponse& response) {
            transport::AdapterActivity copy;
            teliq::Result result = resultOf(response, kPostUnreadable);
            if (!result.errorHappened()) {
                try {
                    if (!transport::ConversationParser::convertActivityItem(response.json(), copy, web::json::value()))
                        throw std::runtime_error("the activity has no publication time");
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn,
                        std::string("Exception during callback from setting the conversation title: ") + e.what());
                    copy = transport::AdapterActivity();
                    result = malformed(response, kPostUnreadable, e.what());
                }
            }
            invokeOnce("setConversationTitle", [&] { callback(copy, result); });
        });
}

void ConversationAdapter::hideRoom(const transport::AdapterActivity& activity, ResultCallback callback)
{
    auto body = ActivityBuilder::buildActivity(
        "hide", activity.actor.id.toTeliqString(), typedObject("conversation", activity.conversation.conversationId));
    const std::string failure = "Hide request for target " + activity.conversationId.toTeliqString()
        + " and ID: " + activity.objectId.toTeliqString() + " failed.";
    send(post("activities", body, std::string()),
        [callback, failure](ConversationAdapter&, const RestResponse& response) {
            const auto result = resultOf(response, kPostUnreadable);
            if (result.errorHappened())
                TELIQ_LOG(Warn, failure);
            if (callback)
                invokeOnce("hideRoom", [&] { callback(result); });
        });
}

void ConversationAdapter::leaveRoom(const transport::AdapterActivity& activity, ResultCallback callback)
{
    auto body = ActivityBuilder::buildActivity(
        "leave", activity.actor.id.toTeliqString(), typedObject("person", activity.objectId));
    body["target"] = roomTarget(activity.conversationId);
    auto request = post("activities", body, "leaveRoom");
    const std::string failure = "Leave request for target " + activity.conversationId.toTeliqString()
        + " and ID: " + activity.objectId.toTeliqString() + " failed.";
    std::weak_ptr<ConversationAdapter> weak = shared_from_this();
    performRestRequestWithKmsMessage(request, messageOnly(activity.kmsMessageGenerator), setKmsMessage,
        [weak, callback, failure](const RestResponse& response, std::shared_ptr<model::EncryptionKey>) {
            if (!weak.lock())
                return;
            const auto result = resultOf(response, kPostUnreadable);
            if (result.errorHappened())
                TELIQ_LOG(Warn, failure);
            if (callback)
                invokeOnce("leaveRoom", [&] { callback(result); });
        });
}

void ConversationAdapter::moveRoom(const transport::AdapterActivity& activity, ResultCallback callback, bool intoTeam)
{
    auto object = typedObject("conversation", activity.objectId);
    object["encryptionKeyUrl"] = web::json::value::string(activity.conversation.encryptionKeyForDisplayName);
    object["displayName"] = web::json::value::string(activity.conversation.displayName);
    auto body = ActivityBuilder::buildActivity(intoTeam ? "add" : "remove", activity.actor.id.toTeliqString(), object);
    body["target"] = typedObject("team", activity.conversationId);
    auto request = post("activities", body, "moveRoom");
    const std::string failure = "move room request for target " + activity.conversationId.toTeliqString()
        + " and ID: " + activity.objectId.toTeliqString() + " failed.";
    std::weak_ptr<ConversationAdapter> weak = shared_from_this();
    performRestRequestWithKmsMessage(request, messageOnly(activity.kmsMessageGenerator), setKmsMessage,
        [weak, callback, failure](const RestResponse& response, std::shared_ptr<model::EncryptionKey>) {
            if (!weak.lock())
                return;
            const auto result = resultOf(response, kPostUnreadable);
            if (result.errorHappened())
                TELIQ_LOG(Warn, failure);
            if (callback)
                invokeOnce("moveRoom", [&] { callback(result); });
        });
}

void ConversationAdapter::addParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback)
{
    addOrRemoveParticipant(change, true, std::move(callback));
}

void ConversationAdapter::removeParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback)
{
    addOrRemoveParticipant(change, false, std::move(callback));
}

void ConversationAdapter::addOrRemoveParticipant(
    const transport::AdapterParticipantChange& change, bool add, ResultCallback callback)
{
    auto body = ActivityBuilder::buildActivity(
        add ? "add" : "leave", change.actorId.toTeliqString(), typedObject("person", change.participantId));
    body["target"] = roomTarget(change.conversationId);
    auto request = post("activities", body, add ? "addParticipant" : "removeParticipant");
    const std::string failure = add ? "Failed to add participant: " + change.participantId.toTeliqString()
            + " in conversartion: " + change.conversationId.toTeliqString()
                                    : "Failed to remove participant: " + change.participantId.toTeliqString()
            + " from conversartion: " + change.conversationId.toTeliqString();
    auto complete = [callback, failure](const RestResponse& response) {
        const auto result = resultOf(response, kPostUnreadable);
        if (result.errorHappened())
            TELIQ_LOG(Warn, failure);
        if (callback)
            invokeOnce("addOrRemoveParticipant", [&] { callback(result); });
    };
    if (change.kmsMessageGenerator) {
        std::weak_ptr<ConversationAdapter> weak = shared_from_this();
        performRestRequestWithKmsMessage(request, messageOnly(change.kmsMessageGenerator), setKmsMessage,
            [weak, complete](const RestResponse& response, std::shared_ptr<model::EncryptionKey>) {
                if (weak.lock())
                    complete(response);
            });
    } else {
        send(request, [complete](ConversationAdapter&, const RestResponse& response) { complete(response); });
    }
}

void ConversationAdapter::getUsersGuid(const std::vector<std::string>& emails, UsersCallback callback)
{
    // Nothing to look up: nothing is sent and the lookup is complete.
    if (emails.empty()) {
        invokeOnce("getUsersGuid", [&] { callback({}, false); });
        return;
    }
    std::vector<web::json::value> entries;
    entries.reserve(emails.size());
    for (const auto& email : emails) {
        auto entry = web::json::value::object();
        entry["email"] = web::json::value::string(email);
        entries.push_back(std::move(entry));
    }
    sendDetached(post("users?shouldCreateUsers=true", web::json::value::array(entries), "getUsersGuid"),
        [callback](const RestResponse& response) { handleGetUserGuidHttpResponse(response, callback); });
}

void ConversationAdapter::handleGetUserGuidHttpResponse(const RestResponse& response, const UsersCallback& callback)
{
    std::vector<transport::AdapterParticipant> participants;
    bool failed = response.errorHappened();
    if (!failed) {
        if (!hasJson(response) || !response.json().is_object()) {
            failed = true;
        } else {
            for (const auto& [email, value] : response.json().as_object()) {
                transport::AdapterParticipant participant;
                // A member without a usable id names nobody.
                if (!AdapterExtractUtilities::extract(value, "id", participant.id) || participant.id.isNull())
                    continue;
                participant.email = email;
                participant.displayName = email;
                participant.objectType = "PERSON";
                participant.type = "USER";
                participants.push_back(std::move(participant));
            }
        }
    }
    invokeOnce("getUsersGuid", [&] { callback(participants, failed); });
}
