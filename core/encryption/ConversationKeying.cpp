// Keying of rooms that have no key yet, and key-update activities.
#include "core/encryption/ConversationEncryptionManager.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace {

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

} // namespace

std::vector<std::string> ConversationEncryptionManager::authorisationIds(const RoomPtr& room)
{
    std::vector<std::string> ids;
    for (const auto& participant : room->getParticipants()) {
        if (participant && participant->contact)
            ids.push_back(participant->contact->getId().toTeliqString());
    }
    // A team room authorises the team's general room on its new resource.
    if (auto team = room->getTeam()) {
        const teliq::guid generalId = team->getGeneralConversationId();
        if (generalId != room->getConversationId()) {
            if (auto general = mConversationModel.get_shared()->getConversation(generalId)) {
                const std::string kro = general->getKmsResourceUrl();
                if (!kro.empty())
                    ids.push_back(kro);
            }
        }
    }
    return ids;
}

void ConversationEncryptionManager::handleUnencryptedConversation(const teliq::guid& roomId, KeyCompletion callback)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Error, "Trying to update encryption key for unkonwn conversation " + roomId.toTeliqString());
        if (callback)
            callback(nullptr, teliq::Result::FailedResultClientError(encryption::error_codes::invalid_input));
        return;
    }
    {
        // A second request for a room being keyed waits for the first: one resource per room.
        std::lock_guard<std::mutex> lock(mKeyingMutex);
        auto [it, first] = mKeying.try_emplace(roomId);
        it->second.push_back(std::move(callback));
        if (!first)
            return;
    }
    try {
        requestResource(room, roomId);
    } catch (const teliq::expired_reference_exception&) {
        completeKeying(roomId, nullptr, teliq::Result::FailedResultClientError(encryption::error_codes::invalid_input));
    }
}

void ConversationEncryptionManager::requestResource(const RoomPtr& room, const teliq::guid& roomId)
{
    if (!room->getDefaultEncryptionKeyUrl().empty())
        teliq::reportAssertion(
            __FILE__, __LINE__, __func__, "conversation->getEncryptionKeyUrl().empty()", std::string());

    const auto ids = authorisationIds(room);
    TELIQ_LOG(Warn,
        "There is no defaultActivityEncryptionKeyUrl in conversation " + roomId.toTeliqString()
            + ". Attempting to create a new KRO with: " + std::to_string(ids.size())
            + " auth ids. Conversation KRO before: " + room->getKmsResourceUrl());

    transport::AdapterActivity activity;
    activity.conversationId = room->getConversationId();
    activity.activityId = teliq::guid::generateGuid();
    if (auto self = mContactService.get_shared()->getSelfContact())
        activity.actor.id = self->getId();
    activity.conversation.conversationId = roomId;
    teliq::handle<IEncryptionService> encryptionService = mEncryptionService;
    activity.kmsMessageGenerator = [encryptionService, ids](transport::KmsMessageReady ready) {
        encryptionService.get_shared()->createResource(ids, std::move(ready));
    };

    std::weak_ptr<ConversationEncryptionManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->createKRO(
        activity, [weak, room, activity](const std::string& kroUrl, const KeyPtr& key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            try {
                self->onKroCreated(room, activity, kroUrl, key, result);
            } catch (const teliq::expired_reference_exception&) {
                self->completeKeying(activity.conversation.conversationId, nullptr,
                    teliq::Result::FailedResultClientError(encryption::error_codes::invalid_input));
            }
        });
}

void ConversationEncryptionManager::onKroCreated(const RoomPtr& room, const transport::AdapterActivity& activity,
    const std::string& kroUrl, const KeyPtr& key, const teliq::Result& result)
{
    const teliq::guid roomId = activity.conversation.conversationId;
    if (result.httpStatusCode == 409) {
        // The room already has a resource on the server: take it and rotate a new key into it.
        std::weak_ptr<ConversationEncryptionManager> weak = weak_from_this();
        mConversationAdapter.get_shared()->getConversation(roomId, 0, std::string(), std::string(),
            [weak, room, activity](const transport::AdapterConversation& record, const teliq::Result& fetched) {
                auto self = weak.lock();
                if (!self)
                    return;
                try {
                    self->onRoomFetched(room, activity, record, fetched);
                } catch (const teliq::expired_reference_exception&) {
                    self->completeKeying(activity.conversation.conversationId, nullptr,
                        teliq::Result::FailedResultClientError(encryption::error_codes::invalid_input));
                }
            });
        return;
    }
    if (!failed(result) && key) {
        finishKeying(room, roomId, kroUrl, key, result);
        return;
    }
    TELIQ_LOG(Private, "Unable to create a KRO for conversation: " + roomId.toTeliqString());
    completeKeying(roomId, nullptr, result);
}

void ConversationEncryptionManager::onRoomFetched(const RoomPtr& room, const transport::AdapterActivity& activity,
    const transport::AdapterConversation& record, const teliq::Result& result)
{
    const teliq::guid roomId = activity.conversation.conversationId;
    if (failed(result)) {
        TELIQ_LOG(Private,
            "Failed to fetch information about previously unseen conversation: " + roomId.toTeliqString()
                + " Unable to update key");
        completeKeying(roomId, nullptr, result);
        return;
    }
    mConversationsManager.get_shared()->onConversationsArrived({record}, 0);

    transport::AdapterActivity rotation = activity;
    rotation.activityId = teliq::guid::generateGuid();
    teliq::handle<IEncryptionService> encryptionService = mEncryptionService;
    const std::string resource = room->getKmsResourceUrl();
    rotation.kmsMessageGenerator = [encryptionService, resource](transport::KmsMessageReady ready) {
        encryptionService.get_shared()->rotateKey(resource, std::move(ready));
    };
    std::weak_ptr<ConversationEncryptionManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->updateKey(
        rotation, [weak, room, roomId](const std::string&, const KeyPtr& key, const teliq::Result& updated) {
            auto self = weak.lock();
            if (!self)
                return;
            try {
                if (updated.errorHappened() || !key || updated.errorCode != 0) {
                    TELIQ_LOG(Private, "Unable to update the new key on conversation: " + roomId.toTeliqString());
                    self->completeKeying(roomId, nullptr, updated);
                    return;
                }
                self->finishKeying(room, roomId, std::string(), key, updated);
            } catch (const teliq::expired_reference_exception&) {
                self->completeKeying(
                    roomId, nullptr, teliq::Result::FailedResultClientError(encryption::error_codes::invalid_input));
            }
        });
}

void ConversationEncryptionManager::finishKeying(const RoomPtr& room, const teliq::guid& roomId,
    const std::string& kroUrl, const KeyPtr& key, const teliq::Result& result)
{
    room->setDefaultEncryptionKeyUrl(key->mKeyUri);
    if (!room->isOneOnOne.load())
        room->setTitleEncryptionKeyUrl(key->mKeyUri);
    if (!kroUrl.empty())
        room->setKmsResourceUrl(kroUrl);
    TELIQ_ASSERT(result.errorHappened() == false);
    // Like any other room change: stored, and announced to the listeners.
    storeAndAnnounce(room);
    completeKeying(roomId, key, result);
}

void ConversationEncryptionManager::completeKeying(
    const teliq::guid& roomId, const KeyPtr& key, const teliq::Result& result)
{
    std::vector<KeyCompletion> waiting;
    {
        std::lock_guard<std::mutex> lock(mKeyingMutex);
        auto it = mKeying.find(roomId);
        if (it == mKeying.end())
            return;
        waiting = std::move(it->second);
        mKeying.erase(it);
    }
    for (const auto& callback : waiting) {
        if (callback)
            callback(key, result);
    }
}

void ConversationEncryptionManager::storeAndAnnounce(const RoomPtr& room)
{
    mConversationsManager.get_shared()->persistConversations({room});
    mChangeNotifier.get_shared()->notifyOnConversationsChanged({room});
}

void ConversationEncryptionManager::onUpdateKeyActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::UPDATE_KEY);
    const teliq::guid roomId = adapterActivity.conversationId;
    const std::string keyUrl = adapterActivity.encryptionUrlForActivity;
    TELIQ_LOG(Info,
        "Updating key for: " + roomId.toTeliqString() + ", KRO: " + adapterActivity.kmsResourceObjectUrl
            + ", Key: " + keyUrl);
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(
            Error, "Unkown conversation - need to load previously unseen convo for this ID: " + roomId.toTeliqString());
        mConversationsManager.get_shared()->syncIndividualConversation(roomId, false);
        return;
    }
    bool changed = false;
    if (!adapterActivity.conversation.encryptionKeyForDisplayName.empty()) {
        room->setTitleEncryptionKeyUrl(adapterActivity.conversation.encryptionKeyForDisplayName);
        changed = true;
    }
    if (!adapterActivity.kmsResourceObjectUrl.empty()) {
        room->setKmsResourceUrl(adapterActivity.kmsResourceObjectUrl);
        changed = true;
    }
    if (keyUrl.empty()) {
        room->setDefaultEncryptionKeyUrl(std::string());
    } else if (keyUrl == room->getDefaultEncryptionKeyUrl()) {
        TELIQ_LOG(Info,
            "EncryptionUrlForActivity: " + keyUrl + " is already set for conversation: " + roomId.toTeliqString());
        if (!changed)
            return;
    } else {
        room->setDefaultEncryptionKeyUrl(keyUrl);
        const std::string roomIdText = roomId.toTeliqString();
        // Fetched now so that it is at hand when the room's next message needs it.
        mEncryptionService.get_shared()->getEncryptionToken(
            keyUrl,
            [roomIdText](std::shared_ptr<model::EncryptionKey>, const teliq::Result& result) {
                if (failed(result)) {
                    TELIQ_LOG(Private,
                        "There was an issue retriving the key for conversation: " + roomIdText
                            + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                }
            },
            roomIdText);
    }
    storeAndAnnounce(room);
}
