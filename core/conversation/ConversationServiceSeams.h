// What the conversation service calls on the managers of the messages, the
// flags, the room settings and the scheduled events.
// Each manager offers its part of the service through the matching interface
// here (the factory's wiring adds it where a manager's own interface lacks
// it); a manager without it leaves those operations doing nothing.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/AdapterFlag.h"
#include "core/model/FileData.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Image;
class MessageFlag;
struct DraftMessage;
struct Mention;
struct MentionInfo;
struct Message;
} // namespace model

namespace seams {

using RoomPtr = std::shared_ptr<model::Conversation>;
using Rooms = std::vector<RoomPtr>;
using MessagePtr = std::shared_ptr<model::Message>;
using Messages = std::vector<MessagePtr>;
using Clocks = std::vector<VectorClock::Clock>;

// The message pipeline (ConversationMessageManager).
class MessageOperations {
public:
    using RoomPtr = seams::RoomPtr;
    using Rooms = seams::Rooms;
    using MessagePtr = seams::MessagePtr;
    using Messages = seams::Messages;
    using Clocks = seams::Clocks;
    virtual ~MessageOperations() = default;
    virtual void onPostActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onDeleteActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onContentUpdatedActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onVantorSessionSummaryArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual MessagePtr createAndPopulateNormalMessage(const transport::AdapterActivity& activity) = 0;
    virtual MessagePtr createAndPopulateParticipantMessage(const transport::AdapterActivity& activity) = 0;
    virtual Messages addMessagesToConversation(const RoomPtr& room, const Messages& messages, bool persist, bool latest,
        const Clocks& clocks, const Clocks& unusedClocks, bool startOfRoom)
        = 0;
    virtual void decryptAndProcessMessages(const RoomPtr& room, Messages messages, bool flag) = 0;
    virtual void addMessageToConversation(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void addMentionsToModel(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool flag) = 0;
    virtual void saveDraft(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
        = 0;
    virtual std::shared_ptr<model::DraftMessage> loadDraft(const teliq::guid& conversationId) = 0;
    virtual void retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId) = 0;
    virtual int32_t sendMessage(
        const teliq::guid& conversationId, const std::string& text, const std::vector<model::MentionInfo>& mentions)
        = 0;
    virtual void deleteMessage(const teliq::guid& messageId) = 0;
    virtual void fetchMoreMessages(
        const teliq::guid& conversationId, const teliq::guid& messageId, bool flag, std::function<void(bool)> cb)
        = 0;
    virtual void fetchMoreMessages(
        const teliq::guid& conversationId, int64_t before, bool flag, std::function<void(bool)> cb)
        = 0;
    virtual bool isMarkdownEnabled() = 0;
    virtual bool isMarkdownFeatureFlagEnabled() = 0;
    virtual void fetchMissingMessages(const teliq::guid& conversationId) = 0;
    virtual void setAllowRetentionDateReachedMsg(bool allow) = 0;
    virtual void removeMessagesForRetention() = 0;
};

// The user's flags on messages (MessageFlagsManager).
class FlagsOperations {
public:
    using RoomPtr = seams::RoomPtr;
    using Rooms = seams::Rooms;
    using MessagePtr = seams::MessagePtr;
    using Messages = seams::Messages;
    using Clocks = seams::Clocks;
    virtual ~FlagsOperations() = default;
    virtual std::vector<std::shared_ptr<model::MessageFlag>> getMessageFlags() = 0;
    virtual std::shared_ptr<model::MessageFlag> getMessageFlag(
        const teliq::guid& conversationId, const teliq::guid& messageId)
        = 0;
    virtual std::shared_ptr<model::MessageFlag> getMessageFlag(const teliq::guid& flagId) = 0;
    virtual void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool persist) = 0;
    virtual void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) = 0;
    virtual bool isFlagsAvailable() = 0;
    virtual void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged) = 0;
};

// Per-room settings (RoomSettingsManager).
class RoomSettingsOperations {
public:
    using RoomPtr = seams::RoomPtr;
    using Rooms = seams::Rooms;
    using MessagePtr = seams::MessagePtr;
    using Messages = seams::Messages;
    using Clocks = seams::Clocks;
    virtual ~RoomSettingsOperations() = default;
    virtual void onMuteActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onFavoriteActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onRoomLockActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onAssignActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onRoomTagUnTagActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
    virtual void onConversationUpdateActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity)
        = 0;
    virtual void toggleFavoriteRoom(const teliq::guid& conversationId, bool favorite) = 0;
    virtual void toggleLockRoom(const teliq::guid& conversationId, bool lock, std::function<void(bool)> cb) = 0;
    virtual void toggleMuteRoom(const teliq::guid& conversationId, bool mute) = 0;
    virtual void toggleMentionsNotifications(const teliq::guid& id, bool on, std::function<void(int32_t)> cb) = 0;
    virtual void toggleMessageNotifications(const teliq::guid& id, bool on, std::function<void(int32_t)> cb) = 0;
    virtual void resetMentionsNotifications(const teliq::guid& id, bool on, std::function<void(int32_t)> cb) = 0;
    virtual void resetMessageNotifications(const teliq::guid& id, bool on, std::function<void(int32_t)> cb) = 0;
    virtual void setConversationTitle(const teliq::guid& conversationId, const std::string& title) = 0;
    virtual void uploadAvatar(
        const teliq::guid& conversationId, const std::shared_ptr<model::Image>& image, std::function<void(bool)> cb)
        = 0;
    virtual void removeAvatar(const teliq::guid& conversationId, std::function<void(bool)> cb) = 0;
    virtual void syncDataRetentionPolicies() = 0;
    virtual void syncNewDataRetentionPolicies() = 0;
    virtual int32_t getDataRetentionPeriod(const teliq::guid& conversationId) = 0;
    virtual int32_t getDataRetentionPeriodByUrl(const std::string& url) = 0;
    virtual int32_t getSelfDataRetentionPeriod() = 0;
};

// Scheduled-meeting messages (ScheduledEventManager).
class ScheduledEventOperations {
public:
    using RoomPtr = seams::RoomPtr;
    using Rooms = seams::Rooms;
    using MessagePtr = seams::MessagePtr;
    using Messages = seams::Messages;
    using Clocks = seams::Clocks;
    virtual ~ScheduledEventOperations() = default;
    virtual void onScheduleActivityArrived(const RoomPtr& room, const transport::AdapterActivity& activity) = 0;
};

} // namespace seams
