// The room activities, provisional rooms, visible rooms and single-room
// fetches of the rooms manager.
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/ConversationsManager.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/conversation/ISyncManager.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/ITeamService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

template <class T> std::shared_ptr<T> lockSoftly(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

} // namespace

void ConversationsManager::onCreateConversationActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_ASSERT_MSG(
        activity.type == transport::ActivityType::CREATE, "adapterActivity.type == transport::ActivityType::CREATE");
    const teliq::guid& temporaryId = activity.temporaryId;
    const teliq::guid& serverId = activity.conversation.conversationId;
    {
        std::lock_guard lock(mPendingProvisionalCallbacksMutex);
        if (mPendingProvisionalCallbacks.count(temporaryId)) {
            TELIQ_LOG(Debug,
                "Ignoring create activity for conversation being created from this device: "
                    + temporaryId.toTeliqString());
            return;
        }
    }
    auto model = mConversationModel.get_shared();
    if (model->getConversation(serverId))
        return;
    if (!temporaryId.isNull() && model->getConversation(temporaryId)) {
        model->updateConversationIdInMemory(temporaryId, serverId);
        service()->notifyOnConversationIdChanged(serverId, temporaryId);
        TELIQ_LOG(Debug,
            "Found conversation with the tempid: " + temporaryId.toTeliqString()
                + ", updating to: " + serverId.toTeliqString());
        return;
    }
    auto teams = lockSoftly(mTeamService);
    if (!temporaryId.isNull() && teams && teams->getTeamRoom(temporaryId))
        return;
    syncIndividualConversation(serverId, false);
}

void ConversationsManager::onHideConversationActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_ASSERT_MSG(
        activity.type == transport::ActivityType::HIDE, "adapterActivity.type == transport::ActivityType::HIDE");
    mRoomLifecycleManager.get_shared()->removeConversations({activity.conversation.conversationId}, false);
}

void ConversationsManager::onRemoveConversationActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_ASSERT_MSG(
        activity.type == transport::ActivityType::REMOVE, "adapterActivity.type == transport::ActivityType::REMOVE");
    TELIQ_ASSERT_MSG(activity.objectType == transport::ObjectType::CONVERSATION,
        "adapterActivity.objectType == transport::ObjectType::CONVERSATION");
    if (activity.targetObjectType != transport::ObjectType::TEAM)
        return;
    auto model = mConversationModel.get_shared();
    auto room = model->getConversation(activity.objectId);
    if (!room || !room->getTeam())
        return;
    room->setTeam(nullptr);
    room->isJoined = false;
    model->updateConversationsProperties({room});
    service()->notifyOnConversationsChanged({room});
}

void ConversationsManager::onNewTeamRoomActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_ASSERT_MSG(
        activity.type == transport::ActivityType::ADD, "adapterActivity.type == transport::ActivityType::ADD");
    TELIQ_ASSERT_MSG(activity.objectType == transport::ObjectType::CONVERSATION,
        "adapterActivity.objectType == transport::ObjectType::CONVERSATION");
    auto model = mConversationModel.get_shared();
    const teliq::guid& teamId = activity.conversationId;
    if (auto teamRoom = model->getConversation(teamId)) {
        // The system message about the addition, through the message pipeline.
        if (auto messages = lockSoftly(mConversationMessageManager)) {
            auto added = messages->addFetchedActivities(teamRoom, {activity}, false);
            service()->notifyOnMessagesArrived(teamRoom, added, model::AlertType::None);
        }
    } else {
        syncIndividualConversation(teamId, false);
    }
    auto room = model->getConversation(activity.objectId);
    if (!room || room->getTeam())
        return;
    auto teams = lockSoftly(mTeamService);
    auto team = teams ? teams->getTeam(teamId) : nullptr;
    if (!team)
        return;
    room->setTeam(team);
    room->isJoined = true;
    model->updateConversationsProperties({room});
    service()->notifyOnConversationsChanged({room});
}

IConversationsManager::RoomPtr ConversationsManager::createConversation(const std::string& title,
    const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t messageCount,
    bool oneToOne, bool createOnServerNow)
{
    std::weak_ptr<ConversationsManager> weak = weak_from_this();
    return mRoomLifecycleManager.get_shared()->createRoom(title, participantIds, emails, messageCount, oneToOne,
        [weak, createOnServerNow](bool error, const RoomPtr& room) {
            auto self = weak.lock();
            if (!self || error || !createOnServerNow || !room)
                return;
            const teliq::guid provisionalId = room->getConversationId();
            self->turnProvisionalConversationToReal(
                room, [provisionalId](bool failed, const teliq::guid& realId, int32_t) {
                    if (failed)
                        TELIQ_LOG(Error,
                            "Unable to convert provisional conversation to real one. ConvId: " + realId.toTeliqString()
                                + " oldConvId: " + provisionalId.toTeliqString());
                });
        });
}

void ConversationsManager::turnProvisionalConversationToReal(const RoomPtr& room, ProvisionalCallback callback)
{
    if (!room) {
        if (callback)
            callback(true, teliq::guid(), 0);
        return;
    }
    const teliq::guid provisionalId = room->getConversationId();
    {
        std::unique_lock lock(mPendingProvisionalCallbacksMutex);
        auto found = mPendingProvisionalCallbacks.find(provisionalId);
        if (found != mPendingProvisionalCallbacks.end()) {
            found->second.push_back(std::move(callback));
            return;
        }
        if (!room->isProvisional) {
            lock.unlock();
            if (callback)
                callback(false, provisionalId, 0);
            return;
        }
        mPendingProvisionalCallbacks[provisionalId].push_back(std::move(callback));
    }
    const auto people = room->getParticipants();
    std::vector<teliq::guid> ids;
    for (const auto& person : people) {
        if (person && person->contact && !person->contact->getId().isNull())
            ids.push_back(person->contact->getId());
    }
    std::weak_ptr<ConversationsManager> weak = weak_from_this();
    mRoomLifecycleManager.get_shared()->createRoomOnServer(provisionalId, room->getTitle(), ids, room->isOneOnOne,
        [weak, people, provisionalId](const transport::AdapterConversation& record, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (result.errorHappened()) {
                if (result.errorCode == 1400006)
                    TELIQ_LOG(Debug, "Create space failed with error message: " + result.message);
                self->notifyPendingMessages(provisionalId, teliq::guid(), result);
                auto notifier = self->service();
                notifier->notifyOnConversationsRemoved({provisionalId}, true);
                notifier->notifyOnConversationErrorHappened(
                    provisionalId, record.conversationId, ConversationError(10));
                return;
            }
            // The merge finds the provisional room by the temporary id the reply names.
            auto merged = record;
            if (merged.temporaryId.isNull())
                merged.temporaryId = provisionalId;
            self->onConversationsArrived({merged}, int64_t(0));
            const teliq::guid serverId = record.conversationId;
            auto room = self->mConversationModel.get_shared()->getConversation(serverId);
            if (!room) {
                TELIQ_LOG(Error, "Assertion failed: createRoomResult.errorHappened() || conversation");
                teliq::reportAssertion(
                    __FILE__, __LINE__, __func__, "createRoomResult.errorHappened() || conversation", std::string());
                self->notifyPendingMessages(provisionalId, teliq::guid(), result);
                return;
            }
            const auto serverPeople = room->getParticipants();
            if (people.size() != serverPeople.size()) {
                std::set<teliq::guid> present;
                for (const auto& person : serverPeople)
                    if (person && person->contact)
                        present.insert(person->contact->getId());
                std::vector<std::string> missing;
                for (const auto& person : people) {
                    TELIQ_ASSERT_MSG(person, "participant");
                    if (person && person->contact && !present.count(person->contact->getId()))
                        missing.push_back(person->contact->getEmail());
                }
                self->service()->notifyListeners(
                    [&](const auto& listener) { listener->onNotAllParticipantsAdded(missing); });
            }
            const std::string keyUrl = room->getTitleEncryptionKeyUrl();
            auto keys = lockSoftly(self->mEncryptionService);
            if (keyUrl.empty() || !keys) {
                self->notifyPendingMessages(provisionalId, serverId, result);
                return;
            }
            keys->getEncryptionToken(
                keyUrl,
                [weak, provisionalId, serverId, keyUrl](
                    std::shared_ptr<model::EncryptionKey>, const teliq::Result& keyResult) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (keyResult.errorHappened() || keyResult.errorCode != 0)
                        TELIQ_LOG(Error,
                            "Unable to retrieve encryption key: " + keyUrl
                                + " errorCode=" + encryption::error_codes::toString(keyResult.errorCode));
                    else
                        TELIQ_LOG(Debug, "Setting encryption token for conversation: " + serverId.toTeliqString());
                    self->notifyPendingMessages(provisionalId, serverId, keyResult);
                },
                serverId.toTeliqString());
        });
}

void ConversationsManager::notifyPendingMessages(
    const teliq::guid& provisionalId, const teliq::guid& realId, const teliq::Result& result)
{
    std::vector<ProvisionalCallback> waiting;
    {
        std::lock_guard lock(mPendingProvisionalCallbacksMutex);
        auto found = mPendingProvisionalCallbacks.find(provisionalId);
        if (found != mPendingProvisionalCallbacks.end()) {
            waiting = std::move(found->second);
            mPendingProvisionalCallbacks.erase(found);
        }
    }
    for (const auto& callback : waiting) {
        if (callback)
            callback(result.errorHappened(), realId, result.httpStatusCode);
    }
}

void ConversationsManager::updateProvisionalConversationId(const teliq::guid& oldId, const teliq::guid& newId)
{
    auto model = mConversationModel.get_shared();
    if (!model->getConversation(oldId))
        return;
    TELIQ_LOG(
        Debug, "Updating provisional conversation id from: " + oldId.toTeliqString() + " to: " + newId.toTeliqString());
    model->updateConversationIdInMemory(oldId, newId);
    service()->notifyOnConversationIdChanged(newId, oldId);
}

void ConversationsManager::registerVisibleConversations(const std::vector<teliq::guid>& ids)
{
    if (!mTimerManager)
        return;
    std::weak_ptr<ConversationsManager> weak = weak_from_this();
    auto timer = mTimerManager->createOneShotTimer(kVisibleConversationsDelayMs, [weak, ids] {
        if (auto self = weak.lock())
            self->onVisibleConversationsTimer(ids);
    });
    std::unique_ptr<teliq::TimerImpl> replaced;
    {
        std::lock_guard lock(mVisibleConversationsMutex);
        replaced = std::move(mVisibleConversationsTimer);
        mVisibleConversationsTimer = std::move(timer);
    }
    // The replaced timer is cancelled here, outside the lock.
}

void ConversationsManager::onVisibleConversationsTimer(const std::vector<teliq::guid>& ids)
{
    {
        std::lock_guard lock(mVisibleConversationsMutex);
        mVisibleConversations = ids;
    }
    auto model = mConversationModel.get_shared();
    for (const auto& id : ids) {
        auto room = model->getConversation(id);
        if (!room) {
            TELIQ_LOG(Error, "Assertion failed: conversation");
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation", std::string());
            continue;
        }
        auto encryption = lockSoftly(mConversationEncryptionManager);
        if (encryption && !room->isTitleDecrypted)
            encryption->decryptConversationTitle(room, room->getTitleEncryptionKeyUrl(), room->getTitle(), false);
        decryptMessagesByKey(room, room->getMessages());
        if (room->isProvisional)
            continue;
        if (room->isShell) {
            syncIndividualConversation(id, false);
            continue;
        }
        SyncStatus::State state = SyncStatus::NotInSync;
        if (auto factory = lockSoftly(mFactory)) {
            if (auto sync = lockSoftly(factory->getSyncManager()))
                state = sync->getSyncStatus().state;
        }
        if (state == SyncStatus::InSync)
            continue;
        if (auto team = room->getTeam()) {
            if (auto teams = lockSoftly(mTeamService))
                teams->syncIndividualTeam(team->getId());
        }
        syncIndividualConversation(id, true);
    }
}

bool ConversationsManager::isConversationVisible(const teliq::guid& id)
{
    std::lock_guard lock(mVisibleConversationsMutex);
    return std::find(mVisibleConversations.begin(), mVisibleConversations.end(), id) != mVisibleConversations.end();
}

std::vector<teliq::guid> ConversationsManager::getVisibleConversations()
{
    std::lock_guard lock(mVisibleConversationsMutex);
    return mVisibleConversations;
}

void ConversationsManager::syncIndividualConversation(const teliq::guid& id, bool sinceHighWaterMark)
{
    if (id.isNull()) {
        TELIQ_LOG(Error, "Request to sync conversation with null ID ");
        return;
    }
    auto model = mConversationModel.get_shared();
    if (auto room = model->getConversation(id); room && room->isProvisional) {
        TELIQ_LOG(Error, "Request to sync a provisional conversation");
        return;
    }
    TELIQ_LOG(Info, "Requesting conversation with ID " + id.toTeliqString());
    if (!mRequestsLimiter.testIfRequestAllowed(id))
        return;
    int32_t activities = mConfig->roomActivitiesLimit;
    std::string since;
    if (sinceHighWaterMark) {
        const int64_t mark = model->getConversationHighWaterMark();
        if (mark > 0) {
            since = TimeUtils::fromUnixEpochToZulu(mark - 1);
            activities = 9999;
        }
    }
    std::weak_ptr<ConversationsManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversation(id, activities, since, std::string(),
        [weak, id](const transport::AdapterConversation& record, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            self->mRequestsLimiter.releasePendingState(id);
            if (result.errorHappened() || result.errorCode != 0) {
                TELIQ_LOG(Warn, "Failed to fetch information about conversation: " + id.toTeliqString());
                if (result.httpStatusCode == 404 && result.errorCode == kNotMemberErrorCode) {
                    TELIQ_LOG(Warn,
                        "The server has indicated that the current user is not a member of conversation: "
                            + id.toTeliqString() + ". This conversation will be removed from the local model.");
                    self->mRoomLifecycleManager.get_shared()->removeConversations({id}, false);
                }
                return;
            }
            TELIQ_LOG(
                Info, "Conversation " + record.conversationId.toTeliqString() + " has been successfully fetched.");
            self->onConversationsArrived({record}, int64_t(0));
        });
}
