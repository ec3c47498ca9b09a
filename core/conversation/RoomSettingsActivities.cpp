// The room settings manager's incoming activities: mute, favourite, lock,
// notification tags, the room avatar and the room title, applied to the
// room, the store and the listeners. Moderator changes never come here.
#include "core/conversation/RoomSettingsManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IImageService.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace {

const char* const kUnknownRoom = "Unkown conversation - need to load previously unseen convo for this ID: ";

struct TagEffect {
    const char* tag;
    bool mentions;
    int32_t value;
};
const TagEffect kTags[] = {
    {"MENTION_NOTIFICATIONS_ON", true, 1},
    {"MENTION_NOTIFICATIONS_OFF", true, 0},
    {"MESSAGE_NOTIFICATIONS_ON", false, 1},
    {"MESSAGE_NOTIFICATIONS_OFF", false, 0},
};

} // namespace

RoomSettingsManager::RoomPtr RoomSettingsManager::knownRoom(
    const transport::AdapterActivity& adapterActivity, const char* warning)
{
    auto room = mModel.get_shared()->getConversation(adapterActivity.conversationId);
    if (room)
        return room;
    if (warning != nullptr)
        TELIQ_LOG(Warn, warning + adapterActivity.conversationId.toTeliqString());
    mConversationsManager.get_shared()->syncIndividualConversation(adapterActivity.conversationId, false);
    return nullptr;
}

void RoomSettingsManager::applied(const RoomPtr& room)
{
    mConversationsManager.get_shared()->persistConversations({room});
    mPipeline->updateConversationsCount();
    mConversationService.get_shared()->notifyOnConversationsChanged({room});
}

void RoomSettingsManager::onMuteActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::MUTE
        || adapterActivity.type == transport::ActivityType::UNMUTE);
    auto room = knownRoom(adapterActivity, "Unkown conversation");
    if (!room)
        return;
    const bool value = adapterActivity.type == transport::ActivityType::MUTE;
    if (room->isMuted.exchange(value) != value)
        applied(room);
}

void RoomSettingsManager::onFavoriteActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::FAVORITE
        || adapterActivity.type == transport::ActivityType::UNFAVORITE);
    auto room = knownRoom(adapterActivity, kUnknownRoom);
    if (!room)
        return;
    const bool value = adapterActivity.type == transport::ActivityType::FAVORITE;
    if (room->isFavorite.exchange(value) != value)
        applied(room);
}

void RoomSettingsManager::onRoomLockActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::LOCK
        || adapterActivity.type == transport::ActivityType::UNLOCK);
    auto room = knownRoom(adapterActivity, kUnknownRoom);
    if (!room)
        return;
    const bool value = adapterActivity.type == transport::ActivityType::LOCK;
    if (room->isLocked.exchange(value) != value)
        applied(room);
}

void RoomSettingsManager::onRoomTagUnTagActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(
        adapterActivity.type == transport::ActivityType::TAG || adapterActivity.type == transport::ActivityType::UNTAG);
    auto room = knownRoom(adapterActivity, kUnknownRoom);
    if (!room)
        return;
    const bool tagging = adapterActivity.type == transport::ActivityType::TAG;
    const bool untagging = adapterActivity.type == transport::ActivityType::UNTAG;
    bool changed = false;
    for (const auto& text : adapterActivity.tags) {
        for (const auto& effect : kTags) {
            if (text != effect.tag)
                continue;
            auto& setting = effect.mentions ? room->mentionNotificationSetting : room->messageNotificationSetting;
            if (tagging)
                changed |= setting.exchange(effect.value) != effect.value;
            else if (untagging)
                changed |= setting.exchange(-1) != -1;
        }
    }
    if (changed)
        applied(room);
}

void RoomSettingsManager::onAssignActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::ASSIGN
        || adapterActivity.type == transport::ActivityType::UNASSIGN);
    TELIQ_LOG(Debug,
        std::string(adapterActivity.type == transport::ActivityType::ASSIGN ? "Assign" : "Unassign")
            + "RoomAvatar activity arrived. convId: " + adapterActivity.conversationId.toTeliqString());
    auto room = knownRoom(adapterActivity, kUnknownRoom);
    if (!room)
        return;
    room->setAvatarFields(
        {adapterActivity.encryptionUrlForActivity, adapterActivity.roomAvatar.url, adapterActivity.roomAvatar.scr});

    MessagePipelineLink::Messages batch;
    MessagePipelineLink::Clocks clocks;
    mPipeline->createAndAddMessage(adapterActivity, room, batch, clocks);
    const auto added = mPipeline->addMessagesToConversation(room, batch, false, true, clocks, {}, false);
    if (!added.empty()) {
        if (auto images = std::weak_ptr<IImageService>(mCoreFramework.get_shared()->getImageService()).lock())
            images->expireRoomAvatar(room->getConversationId());
    }
    if (!batch.empty())
        mConversationService.get_shared()->notifyOnMessagesArrived(room, batch, model::AlertType::None);
}

void RoomSettingsManager::onConversationUpdateActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::UPDATE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::CONVERSATION
        || adapterActivity.objectType == transport::ObjectType::TEAM);
    auto room = knownRoom(adapterActivity, nullptr);
    if (!room)
        return;
    mConversationEncryptionManager.get_shared()->decryptConversationTitle(
        room, adapterActivity.encryptionUrlForActivity, adapterActivity.displayName, true);
    mPipeline->emitConversationTitleUpdatedMessage(room, adapterActivity, false);
}
