#include "core/conversation/RoomSettingsManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/conversation/SpaceActionTelemetry.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/ITeamService.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace {

// Calls the caller's callback; what it throws is logged, never answered by a second call.
template <class Callback, class Value> void answer(const Callback& callback, Value value)
{
    if (!callback)
        return;
    try {
        callback(value);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("A room settings callback failed: ") + e.what());
    }
}

bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

} // namespace

RoomSettingsManager::RoomSettingsManager(
    teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core)
    : mCoreFramework(std::move(core))
    , mFactory(std::move(factory))
{
}

RoomSettingsManager::~RoomSettingsManager() = default;

void RoomSettingsManager::init()
{
    mEncryptionService = mCoreFramework.get_shared()->getEncryptionService();
    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mAdapter = factory->getConversationAdapterHandle();
    mModel = factory->getConversationModelHandle();
    mConversationsManager = static_cast<const ConversationServiceFactory&>(*factory).getConversationsManager();
    mConversationEncryptionManager = factory->getConversationEncryptionManager();
    if (!mPipeline)
        mPipeline = std::make_shared<MessagePipelineLink>(
            mCoreFramework, mModel, mConversationService, mConversationEncryptionManager);
}

void RoomSettingsManager::setMessagePipeline(std::shared_ptr<MessagePipelineLink> link)
{
    mPipeline = std::move(link);
}

// ---- Favourite, lock and mute ----------------------------------------------

void RoomSettingsManager::toggleFavoriteRoom(const teliq::guid& roomId, bool favorite)
{
    toggleSpaceAction(Space::Favorite, roomId, favorite, nullptr);
}

void RoomSettingsManager::toggleLockRoom(const teliq::guid& roomId, bool lock, BoolCallback callback)
{
    toggleSpaceAction(Space::Lock, roomId, lock, std::move(callback));
}

void RoomSettingsManager::toggleMuteRoom(const teliq::guid& roomId, bool mute)
{
    toggleSpaceAction(Space::Mute, roomId, mute, nullptr);
}

void RoomSettingsManager::toggleSpaceAction(Space space, const teliq::guid& roomId, bool value, BoolCallback callback)
{
    auto room = mModel.get_shared()->getConversation(roomId);
    if (!room) {
        answer(callback, false);
        return;
    }
    if (room->isProvisional) {
        const char* text = space == Space::Favorite ? "Ignoring toggle favorite request as room "
            : space == Space::Lock                  ? "Ignoring toggle lock request as room "
                                                    : "Ignoring toggle mute request as room ";
        TELIQ_LOG(Debug, text + roomId.toTeliqString() + "is provisional");
        answer(callback, false);
        return;
    }
    const char* action = space == Space::Favorite ? (value ? "Favorite" : "Unfavorite")
        : space == Space::Lock                    ? (value ? "Moderate" : "Unmoderate")
                                                  : (value ? "Mute" : "Unmute");
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(mCoreFramework, action, room);

    transport::AdapterActivity activity;
    activity.conversationId = roomId;
    activity.objectId = roomId;
    activity.actor.id = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();

    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    auto done = [weak, space, room, value, recordId, callback](const teliq::Result& result) {
        auto self = weak.lock();
        if (!self) {
            answer(callback, false);
            return;
        }
        self->onSpaceActionDone(space, room, value, recordId, result, callback);
    };
    auto adapter = mAdapter.get_shared();
    switch (space) {
    case Space::Favorite:
        adapter->toggleFavoriteRoom(activity, value, done);
        break;
    case Space::Lock:
        adapter->toggleLockRoom(activity, value, done);
        break;
    case Space::Mute:
        adapter->toggleMuteRoom(activity, value, done);
        break;
    }
}

void RoomSettingsManager::onSpaceActionDone(Space space, const RoomPtr& room, bool value, const std::string& recordId,
    const teliq::Result& result, const BoolCallback& callback)
{
    // These completions look at the error flag alone, as the adapter reports it.
    const bool ok = !result.errorHappened();
    auto service = mConversationService.get_shared();
    switch (space) {
    case Space::Favorite:
        if (ok && room->isFavorite.exchange(value) != value)
            mConversationsManager.get_shared()->persistConversations({room});
        break;
    case Space::Lock:
        if (ok) {
            room->isLocked.exchange(value);
            mConversationsManager.get_shared()->persistConversations({room});
        }
        answer(callback, ok);
        break;
    case Space::Mute:
        if (!ok)
            service->notifyOnConversationErrorHappened(
                room->getConversationId(), teliq::guid(), ConversationError::MuteFailed);
        if (ok && room->isMuted.exchange(value) != value) {
            mConversationsManager.get_shared()->persistConversations({room});
            mPipeline->updateConversationsCount();
        }
        break;
    }
    service->notifyOnConversationsChanged({room});
    SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(mCoreFramework, recordId, result);
}

// ---- Notification tags -----------------------------------------------------

void RoomSettingsManager::toggleMentionsNotifications(const teliq::guid& roomId, bool on, ResultCallback callback)
{
    changeTag(Tag::Mentions, false, roomId, on, std::move(callback));
}

void RoomSettingsManager::toggleMessageNotifications(const teliq::guid& roomId, bool on, ResultCallback callback)
{
    changeTag(Tag::Messages, false, roomId, on, std::move(callback));
}

void RoomSettingsManager::resetMentionsNotifications(const teliq::guid& roomId, bool onTag, ResultCallback callback)
{
    changeTag(Tag::Mentions, true, roomId, onTag, std::move(callback));
}

void RoomSettingsManager::resetMessageNotifications(const teliq::guid& roomId, bool onTag, ResultCallback callback)
{
    changeTag(Tag::Messages, true, roomId, onTag, std::move(callback));
}

void RoomSettingsManager::changeTag(Tag tag, bool reset, const teliq::guid& roomId, bool on, ResultCallback callback)
{
    const int32_t target = reset ? -1 : (on ? 1 : 0);
    auto room = mModel.get_shared()->getConversation(roomId);
    if (room && room->isProvisional) {
        TELIQ_LOG(Debug, "Ignoring notification setting request as room " + roomId.toTeliqString() + " is provisional");
        answer(callback, 1);
        return;
    }
    if (reset) {
        if (!room) {
            answer(callback, 1);
            return;
        }
        const auto& setting
            = tag == Tag::Mentions ? room->mentionNotificationSetting : room->messageNotificationSetting;
        // Nothing to remove: the room already is as asked.
        if (setting.load() == -1) {
            answer(callback, 0);
            return;
        }
    }

    transport::AdapterActivity activity;
    activity.conversationId = roomId;
    activity.objectId = roomId;
    // The service takes an activity only from its actor.
    activity.actor.id = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    auto done = [weak, tag, room, target, callback](const teliq::Result& result) {
        auto self = weak.lock();
        if (!self || !room) {
            // Nothing of the model to change; the caller still learns the outcome.
            answer(callback, self && !result.errorHappened() ? 0 : 1);
            return;
        }
        if (result.errorHappened()) {
            answer(callback, 1);
        } else {
            auto& setting = tag == Tag::Mentions ? room->mentionNotificationSetting : room->messageNotificationSetting;
            if (setting.exchange(target) != target)
                self->mConversationsManager.get_shared()->persistConversations({room});
            answer(callback, 0);
        }
        self->mConversationService.get_shared()->notifyOnConversationsChanged({room});
    };
    auto adapter = mAdapter.get_shared();
    if (tag == Tag::Mentions)
        reset ? adapter->resetMentionsNotifications(activity, on, done)
              : adapter->toggleMentionsNotifications(activity, on, done);
    else
        reset ? adapter->resetMessageNotifications(activity, on, done)
              : adapter->toggleMessageNotifications(activity, on, done);
}

// ---- Room title ------------------------------------------------------------

void RoomSettingsManager::setConversationTitle(const teliq::guid& roomId, const std::string& title)
{
    TELIQ_LOG(Private, "Request to set conversation title for conversationId: " + roomId.toTeliqString());
    auto conversation = mModel.get_shared()->getConversation(roomId);
    if (!conversation) {
        TELIQ_ASSERT(conversation);
        TELIQ_LOG(Warn, "Attempting to set the title of a non-existing conversation: " + roomId.toTeliqString());
        return;
    }
    auto service = mConversationService.get_shared();
    if (conversation->isOneOnOne) {
        TELIQ_LOG(Warn, "Attempting to set the title of a 1:1 conversation: " + roomId.toTeliqString());
        service->notifyOnConversationsChanged({conversation});
        return;
    }
    if (conversation->isProvisional || conversation->isEphemeral) {
        conversation->setTitle(title);
        service->notifyOnConversationsChanged({conversation});
        return;
    }
    if (conversation->getTitleEncryptionKeyUrl().empty()) {
        TELIQ_ASSERT_MSG(false, "Encryption key for room title is empty");
        return;
    }
    setConversationTitleWithEncryption(conversation, title);
}

void RoomSettingsManager::setConversationTitleWithEncryption(const RoomPtr& room, const std::string& title)
{
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    const std::string keyUrl = room->getTitleEncryptionKeyUrl();
    mEncryptionService.get_shared()->getEncryptionToken(
        keyUrl,
        [weak, room, title, keyUrl](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!succeeded(result) || !key) {
                TELIQ_LOG(Error,
                    "Failed to update title. Unable to access encryption key" + keyUrl
                        + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                return;
            }
            transport::AdapterActivity activity;
            activity.conversationId = room->getConversationId();
            activity.encryptionUrlForActivity = room->getTitleEncryptionKeyUrl();
            activity.displayName = self->mEncryptionService.get_shared()->encryptString(title, key);
            // The service takes an activity only from its actor.
            activity.actor.id = self->mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
            std::weak_ptr<RoomSettingsManager> again = self;
            self->mAdapter.get_shared()->setConversationTitle(
                activity, [again, room, title](const transport::AdapterActivity& copy, const teliq::Result& reply) {
                    auto manager = again.lock();
                    if (!manager)
                        return;
                    if (reply.errorHappened()) {
                        // Refused or failed: the room keeps its title, and listeners see it as it is.
                        TELIQ_LOG(Warn,
                            "Failed to set the title of conversation " + room->getConversationId().toTeliqString());
                        manager->mConversationService.get_shared()->notifyOnConversationsChanged({room});
                        return;
                    }
                    manager->setNewConversationTitle(room, title);
                    manager->mPipeline->emitConversationTitleUpdatedMessage(room, copy, true);
                });
        },
        room->getConversationId().toTeliqString());
}

void RoomSettingsManager::setNewConversationTitle(const RoomPtr& room, const std::string& title)
{
    if (!room)
        return;
    TELIQ_LOG(Debug, "Setting new title for: " + room->getConversationId().toTeliqString());
    room->setTitle(title);
    mConversationsManager.get_shared()->persistConversations({room});
    auto service = mConversationService.get_shared();
    service->notifyOnConversationsChanged({room});
    if (auto team = room->getTeam(); team && !room->isGeneralRoom()) {
        if (auto teams = std::weak_ptr<ITeamService>(mCoreFramework.get_shared()->getTeamService()).lock())
            teams->updateTeamRooms({room->getConversationId()});
    }
    const auto messages = room->getMessages();
    if (!messages.empty() && messages.front() && messages.front()->messageType == model::RoomCreated) {
        TELIQ_LOG(Debug, "Updating RoomCreated message convId: " + room->getConversationId().toTeliqString());
        const auto updated = mModel.get_shared()->cloneAndUpdateMessages(
            room, {messages.front()}, [title](const std::shared_ptr<model::Message>& copy) { copy->text = title; });
        service->notifyOnMessagesChanged(room, updated, false);
    }
}

// ---- Retention policies ----------------------------------------------------

std::set<std::string> RoomSettingsManager::retentionUrls()
{
    std::set<std::string> urls;
    for (const auto& room : mModel.get_shared()->getConversations()) {
        if (!room)
            continue;
        auto url = room->getDataRetentionUrl();
        if (!url.empty())
            urls.insert(std::move(url));
    }
    return urls;
}

void RoomSettingsManager::syncDataRetentionPolicies()
{
    syncDataRetentionPoliciesWithServer(retentionUrls());
}

void RoomSettingsManager::syncNewDataRetentionPolicies()
{
    auto model = mModel.get_shared();
    std::set<std::string> unknown;
    for (const auto& url : retentionUrls()) {
        if (!model->getDataRetentionPolicy(url))
            unknown.insert(url);
    }
    if (!unknown.empty())
        syncDataRetentionPoliciesWithServer(unknown);
}

void RoomSettingsManager::syncDataRetentionPoliciesWithServer(const std::set<std::string>& urls)
{
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    mAdapter.get_shared()->syncDataRetentionPolicies(
        urls, [weak](bool, const std::vector<transport::AdapterRetentionItem>& items) {
            auto self = weak.lock();
            if (!self || items.empty())
                return;
            const int64_t now = TimeUtils::getNowUTC();
            model::IConversationModel::RetentionPolicies policies;
            for (const auto& item : items) {
                // An item the service could not answer carries no policy: the stored one stays.
                if (item.status != 200 || item.retentionUrl.empty())
                    continue;
                auto policy = std::make_shared<model::DataRetentionPolicy>(item.retentionUrl, item.retentionDays, now);
                policy->displayYears = item.displayFirst;
                policy->displayMonths = item.displaySecond;
                policy->displayDays = item.displayThird;
                policy->displayUnit = 1;
                policies.push_back(std::move(policy));
            }
            if (!policies.empty())
                self->mModel.get_shared()->addOrUpdateDataRetentionPolicies(policies, true);
        });
}

int32_t RoomSettingsManager::getDataRetentionPeriod(const teliq::guid& roomId)
{
    auto room = mModel.get_shared()->getConversation(roomId);
    if (!room)
        return -1;
    return getDataRetentionPeriodByUrl(room->getDataRetentionUrl());
}

int32_t RoomSettingsManager::getDataRetentionPeriodByUrl(const std::string& url)
{
    auto policy = mModel.get_shared()->getDataRetentionPolicy(url);
    return policy ? policy->retentionPeriodDays.load() : -1;
}

int32_t RoomSettingsManager::getSelfDataRetentionPeriod()
{
    return mModel.get_shared()->getSelfDataRetentionPeriod();
}
