#include "core/conversation/MessageFlagsManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/MessageFlag.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>

namespace {

namespace ToggleMessageFlagRecord {
const char* const recordName = "toggleMessageFlag_record";
const char* const eventType = "client_flag_unflag_message";
const char* const conversationType = "conv_type";
const char* const isNormalMessage = "is_normal_message";
const char* const hasContent = "has_message_files";
const char* const isSelfSent = "message_sent_by_self";
const char* const requestType = "request_type";
const char* const isMessageFlagged = "is_message_flagged";
} // namespace ToggleMessageFlagRecord

transport::AdapterFlag adapterFlag(
    const teliq::guid& flagId, const teliq::guid& roomId, const teliq::guid& messageId, int64_t dateCreated)
{
    transport::AdapterFlag flag;
    flag.flagId = flagId;
    flag.activity.conversationId = roomId;
    flag.activity.activityId = messageId;
    flag.dateCreated = dateCreated;
    return flag;
}

} // namespace

void MessageFlagsManager::checkModel() const
{
    if (std::weak_ptr<model::IConversationModel>(mConversationModel).expired())
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "mConversationModel", std::string());
}

MessageFlagsManager::MessageFlagsManager(
    teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core, uint64_t batchSize)
    : mFactory(std::move(factory))
    , mCoreFramework(std::move(core))
    , mBatchSize(batchSize == 0 ? 1 : batchSize)
{
}

MessageFlagsManager::~MessageFlagsManager() = default;

void MessageFlagsManager::init()
{
    auto factory = mFactory.get_shared();
    mAdapter = factory->getConversationAdapterHandle();
    mConversationModel = factory->getConversationModelHandle();
    mConversationService = factory->getConversationServiceBase();
    if (!mPipeline)
        mPipeline = std::make_shared<MessagePipelineLink>(
            mCoreFramework, mConversationModel, mConversationService, factory->getConversationEncryptionManager());
}

void MessageFlagsManager::setMessagePipeline(std::shared_ptr<MessagePipelineLink> link)
{
    mPipeline = std::move(link);
}

std::vector<IMessageFlagsManager::FlagPtr> MessageFlagsManager::getMessageFlags()
{
    checkModel();
    return mConversationModel.get_shared()->getMessageFlags();
}

IMessageFlagsManager::FlagPtr MessageFlagsManager::getMessageFlag(
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    checkModel();
    return mConversationModel.get_shared()->getMessageFlag(conversationId, messageId);
}

IMessageFlagsManager::FlagPtr MessageFlagsManager::getMessageFlag(const teliq::guid& flagId)
{
    checkModel();
    return mConversationModel.get_shared()->getMessageFlag(flagId);
}

bool MessageFlagsManager::isFlagsAvailable()
{
    return StringUtils::toBool(mCoreFramework.get_shared()->getValue("desktop-flags", nullptr));
}

void MessageFlagsManager::markChanged(const teliq::guid& messageId)
{
    std::lock_guard lock(mMutex);
    mChanged[messageId] = ++mGeneration;
}

bool MessageFlagsManager::wasRemoved(const teliq::guid& flagId)
{
    std::lock_guard lock(mMutex);
    return mRemoved.count(flagId) > 0;
}

bool MessageFlagsManager::changedSince(const teliq::guid& messageId, uint64_t generation)
{
    std::lock_guard lock(mMutex);
    const auto found = mChanged.find(messageId);
    return found != mChanged.end() && found->second > generation;
}

void MessageFlagsManager::toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    auto message = room ? room->getMessage(messageId) : nullptr;
    if (!message)
        return;

    auto telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
    auto node = telemetry->createEmptyNode();
    node->attachString(ToggleMessageFlagRecord::conversationType, "");
    node->attachBoolean(ToggleMessageFlagRecord::isNormalMessage, false);
    node->attachBoolean(ToggleMessageFlagRecord::hasContent, false);
    node->attachBoolean(ToggleMessageFlagRecord::isSelfSent, false);
    node->attachString(ToggleMessageFlagRecord::requestType, "");
    node->attachBoolean(ToggleMessageFlagRecord::isMessageFlagged, false);
    telemetry->introduceEvent(ToggleMessageFlagRecord::recordName, messageId.toTeliqString(), node,
        ToggleMessageFlagRecord::eventType, model::OPERATIONAL);

    FlagPtr existing;
    for (const auto& flag : mConversationModel.get_shared()->getMessageFlags()) {
        if (flag && flag->messageId == messageId) {
            existing = flag;
            break;
        }
    }

    if (existing) {
        // An unflag already asked for: nothing more to do.
        if (existing->pendingRemove)
            return;
        markChanged(messageId);
        setMessageFlagState(existing->conversationId, existing->messageId, false);
        existing->pendingRemove = true;
        mConversationService.get_shared()->notifyOnMessageFlagsChanged({existing}, false);
        // A flag still waiting for the server's id is unflagged once that id arrives.
        if (!existing->pendingAdd)
            sendUnflag(existing);
        return;
    }

    markChanged(messageId);
    const teliq::guid provisionalId = teliq::guid::generateGuid();
    const auto request = adapterFlag(provisionalId, conversationId, messageId, TimeUtils::getNowUTC());
    onMessageFlagsAdded({request}, true);
    std::weak_ptr<MessageFlagsManager> weak = weak_from_this();
    mAdapter.get_shared()->flagMessage(conversationId, messageId,
        [weak, provisionalId, request](const std::vector<transport::AdapterFlag>& flags, transport::FlagError error) {
            if (auto self = weak.lock())
                self->onFlagReply(provisionalId, request, flags, error);
        });
}

void MessageFlagsManager::onFlagReply(const teliq::guid& provisionalId, const transport::AdapterFlag& request,
    const std::vector<transport::AdapterFlag>& flags, transport::FlagError error)
{
    auto model = mConversationModel.get_shared();
    auto local = model->getMessageFlag(provisionalId);
    if (!local)
        return;
    markChanged(local->messageId);
    const bool unflagAsked = local->pendingRemove;
    if (error != transport::NoError || flags.size() != 1) {
        if (unflagAsked) {
            // The user took the flag back already and listeners were told; only the model is left.
            model->removeMessageFlags({provisionalId}, true);
        } else {
            mConversationService.get_shared()->notifyOnConversationErrorHappened(request.activity.conversationId,
                request.activity.activityId,
                error == transport::BadRequest ? ConversationError::FlagLimitReached : ConversationError::FlagFailed);
            onMessageFlagsRemoved({request});
        }
        updateToggleMessageFlagMetric(local, false, true);
        return;
    }

    const auto& confirmed = flags.front();
    TELIQ_LOG(Debug,
        "Updating provisional flag id from: " + provisionalId.toTeliqString()
            + " to: " + confirmed.flagId.toTeliqString());
    model->updateFlagIdInMemory(provisionalId, confirmed.flagId, confirmed.dateCreated);
    auto service = mConversationService.get_shared();
    service->notifyListeners([&](const std::shared_ptr<IConversationServiceCallback>& listener) {
        listener->onFlagIdChanged(confirmed.flagId, provisionalId);
    });
    updateToggleMessageFlagMetric(local, true, true);
    if (unflagAsked)
        sendUnflag(local);
}

void MessageFlagsManager::sendUnflag(const FlagPtr& flag)
{
    std::weak_ptr<MessageFlagsManager> weak = weak_from_this();
    mAdapter.get_shared()->unflagMessage(
        flag->getFlagId(), [weak, flag](const std::vector<transport::AdapterFlag>&, transport::FlagError error) {
            if (auto self = weak.lock())
                self->onUnflagReply(flag, error);
        });
}

void MessageFlagsManager::onUnflagReply(const FlagPtr& flag, transport::FlagError error)
{
    markChanged(flag->messageId);
    if (error != transport::NoError) {
        if (auto service = std::weak_ptr<ConversationServiceBase>(mConversationService).lock())
            service->notifyOnConversationErrorHappened(
                flag->conversationId, flag->messageId, ConversationError::FlagFailed);
        setMessageFlagState(flag->conversationId, flag->messageId, true);
        flag->pendingRemove = false;
        mConversationService.get_shared()->notifyOnMessageFlagsChanged({flag}, true);
        updateToggleMessageFlagMetric(flag, false, false);
        return;
    }
    onMessageFlagsRemoved({adapterFlag(flag->getFlagId(), flag->conversationId, flag->messageId, 0)});
    updateToggleMessageFlagMetric(flag, true, false);
}

void MessageFlagsManager::setMessageFlagState(
    const teliq::guid& conversationId, const teliq::guid& messageId, bool flagged)
{
    auto service = mConversationService.get_shared();
    auto room = service->getConversation(conversationId);
    auto message = room ? room->getMessage(messageId) : nullptr;
    if (!message)
        return;
    message->isFlagged = flagged;
    service->notifyOnMessagesChanged(room, {message}, false);
}

void MessageFlagsManager::updateToggleMessageFlagMetric(const FlagPtr& flag, bool succeeded, bool isFlagRequest)
{
    using namespace ToggleMessageFlagRecord;
    auto room = mConversationService.get_shared()->getConversation(flag->conversationId);
    if (!room)
        return;
    auto telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
    const std::string key = flag->messageId.toTeliqString();
    if (auto message = room->getMessage(flag->messageId)) {
        const std::string type = room->isOneOnOne ? "One2One" : (room->getTeam() ? "TeamSpace" : "Group");
        const bool normal = message->messageType == model::NormalMessage;
        telemetry->updateString(recordName, key, conversationType, type, false);
        telemetry->updateBoolean(recordName, key, isMessageFlagged, message->isFlagged, false);
        telemetry->updateBoolean(recordName, key, isNormalMessage, normal, false);
        if (message->sharedContents)
            telemetry->updateBoolean(recordName, key, hasContent, normal && !message->sharedContents->empty(), false);
        telemetry->updateString(recordName, key, requestType, isFlagRequest ? "flag" : "unflag", false);
        auto self = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContact();
        telemetry->updateBoolean(recordName, key, isSelfSent, self && message->sender == self, false);
    }
    telemetry->markEventSubmittable(recordName, key, false, succeeded, false);
}

MessageFlagsManager::RoomPtr MessageFlagsManager::findRoom(const transport::AdapterActivity& activity)
{
    auto model = mConversationModel.get_shared();
    if (!activity.conversationId.isNull())
        return model->getConversation(activity.conversationId);
    // A flag pushed without its room: the room that holds the message.
    for (const auto& room : model->getConversations()) {
        if (room && room->getMessage(activity.activityId))
            return room;
    }
    return nullptr;
}

void MessageFlagsManager::onMessageFlagsAdded(const std::vector<transport::AdapterFlag>& flags, bool local)
{
    std::vector<std::pair<RoomPtr, std::vector<std::shared_ptr<model::Message>>>> byRoom;
    model::IConversationModel::MessagesByRoom toStore;
    std::vector<FlagPtr> created;
    auto note = [&](const RoomPtr& room, const std::shared_ptr<model::Message>& message) {
        const auto id = room->getConversationId();
        auto entry = std::find_if(byRoom.begin(), byRoom.end(), [&](const auto& e) { return e.first == room; });
        if (entry == byRoom.end()) {
            byRoom.push_back({room, {}});
            toStore.push_back({id, {}});
            entry = byRoom.end() - 1;
        }
        entry->second.push_back(message);
        toStore[static_cast<size_t>(entry - byRoom.begin())].second.push_back(message);
    };

    auto model = mConversationModel.get_shared();
    for (const auto& flag : flags) {
        auto room = findRoom(flag.activity);
        if (!room)
            continue;
        if (!local) {
            // A flag from elsewhere (often the echo of the user's own toggle) never
            // overrides the flag the model holds for the message, nor revives one
            // already removed.
            if (model->getMessageFlag(room->getConversationId(), flag.activity.activityId) || wasRemoved(flag.flagId))
                continue;
        }
        auto message = room->getMessage(flag.activity.activityId);
        if (!message) {
            mPipeline->addMessageToConversation(room, flag.activity);
            message = room->getMessage(flag.activity.activityId);
        }
        if (!message)
            continue;
        message->isFlagged = true;
        note(room, message);
        created.push_back(std::make_shared<model::MessageFlag>(
            flag.flagId, message->messageId, room->getConversationId(), flag.dateCreated, local, false));
    }

    auto service = mConversationService.get_shared();
    for (const auto& [room, messages] : byRoom)
        service->notifyOnMessagesChanged(room, messages, false);
    if (!toStore.empty())
        model->persistMessages(toStore);
    addMessageFlags(created, !local);
}

void MessageFlagsManager::addMessageFlags(const std::vector<FlagPtr>& flags, bool persist)
{
    if (flags.empty())
        return;
    const auto added = mConversationModel.get_shared()->addMessageFlags(flags, persist);
    if (!added.empty())
        mConversationService.get_shared()->notifyOnMessageFlagsChanged(added, true);
}

void MessageFlagsManager::onMessageFlagsRemoved(const std::vector<transport::AdapterFlag>& flags)
{
    auto model = mConversationModel.get_shared();
    const auto held = model->getMessageFlags();
    std::vector<teliq::guid> ids;
    std::vector<std::pair<RoomPtr, std::vector<std::shared_ptr<model::Message>>>> byRoom;
    model::IConversationModel::MessagesByRoom toStore;
    for (const auto& given : flags) {
        FlagPtr found;
        for (const auto& flag : held) {
            if (flag && flag->getFlagId() == given.flagId) {
                found = flag;
                break;
            }
        }
        if (!found)
            continue;
        auto room = model->getConversation(found->conversationId);
        auto message = room ? room->getMessage(found->messageId) : nullptr;
        if (message) {
            message->isFlagged = false;
            auto entry = std::find_if(byRoom.begin(), byRoom.end(), [&](const auto& e) { return e.first == room; });
            if (entry == byRoom.end()) {
                byRoom.push_back({room, {}});
                toStore.push_back({room->getConversationId(), {}});
                entry = byRoom.end() - 1;
            }
            entry->second.push_back(message);
            toStore[static_cast<size_t>(entry - byRoom.begin())].second.push_back(message);
        }
        ids.push_back(given.flagId);
    }
    auto service = mConversationService.get_shared();
    if (!ids.empty()) {
        {
            std::lock_guard lock(mMutex);
            mRemoved.insert(ids.begin(), ids.end());
        }
        const auto removed = model->removeMessageFlags(ids, true);
        if (!removed.empty())
            service->notifyOnMessageFlagsChanged(removed, false);
    }
    for (const auto& [room, messages] : byRoom)
        service->notifyOnMessagesChanged(room, messages, false);
    if (!toStore.empty())
        model->persistMessages(toStore);
}

void MessageFlagsManager::onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool added)
{
    if (added)
        onMessageFlagsAdded(flags, false);
    else
        onMessageFlagsRemoved(flags);
}

void MessageFlagsManager::handleConversationsRemoval(const std::vector<teliq::guid>& conversationIds)
{
    std::vector<transport::AdapterFlag> gone;
    const std::set<teliq::guid> rooms(conversationIds.begin(), conversationIds.end());
    for (const auto& flag : mConversationModel.get_shared()->getMessageFlags()) {
        if (flag && rooms.count(flag->conversationId))
            gone.push_back(adapterFlag(flag->getFlagId(), teliq::guid(), teliq::guid(), 0));
    }
    if (!gone.empty())
        onMessageFlagsRemoved(gone);
}
