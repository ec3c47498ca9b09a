// The conversation service's REST and event-channel adapter, as the
// conversation managers and the content encryption reach it. Every operation
// returns at once; its callback is called exactly once, later, on an HTTP
// worker thread (unless the adapter is gone by then).
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/AdapterFlag.h"
#include "core/model/AdapterIsTyping.h"
#include "core/model/AdapterMissingActivity.h"
#include "core/model/AdapterParticipant.h"
#include "core/model/AdapterParticipantChange.h"
#include "core/model/AdapterRetentionItem.h"
#include "core/model/AdapterRoomMeetingInformation.h"
#include "core/model/AdapterUploadRoomAvatar.h"
#include "core/model/IConversationAdapterCallback.h"
#include "core/model/Result.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"
#include "core/runtime/NotificationHelper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace model {
class EncryptionKey;
}

class IConversationAdapter : public NotificationHelper<IConversationAdapterCallback> {
public:
    using Bytes = std::vector<unsigned char>;
    using Transform = std::function<Bytes(const Bytes&)>;
    // (upload address, finish address); both empty on failure.
    using UploadSessionCallback = std::function<void(const std::string&, const std::string&)>;
    // (download address, HTTP status or 1503).
    using EndUploadSessionCallback = std::function<void(const std::string&, uint16_t)>;
    // (KRO URL or key-service message, key, result); a room that already has a resource gives HTTP status 409.
    using KeyActivityCallback
        = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;
    using SpaceCallback = std::function<void(const std::string&)>;
    using ConversationsCallback
        = std::function<void(const std::vector<transport::AdapterConversation>&, const teliq::Result&)>;
    using ConversationCallback = std::function<void(const transport::AdapterConversation&, const teliq::Result&)>;
    // (activities, more may exist, result).
    using ActivitiesPageCallback
        = std::function<void(const std::vector<transport::AdapterActivity>&, bool, const teliq::Result&)>;
    using ActivitiesCallback
        = std::function<void(const std::vector<transport::AdapterActivity>&, const teliq::Result&)>;
    using FlagsCallback = std::function<void(const std::vector<transport::AdapterFlag>&, transport::FlagError)>;
    using ResultCallback = std::function<void(const teliq::Result&)>;
    // (the service's copy of the activity, result); the copy is empty on failure.
    using ActivityCallback = std::function<void(const transport::AdapterActivity&, const teliq::Result&)>;
    using UploadCallback = std::function<void(int, bool, const teliq::Result&)>;
    using DownloadCallback
        = std::function<void(int, bool, const std::vector<unsigned char>&, const std::string&, const teliq::Result&)>;
    // (participants, failed).
    using UsersCallback = std::function<void(const std::vector<transport::AdapterParticipant>&, bool)>;
    // (information, 0 or the HTTP status or 1503).
    using MeetingInformationCallback = std::function<void(const transport::AdapterRoomMeetingInformation&, int32_t)>;
    // (records, succeeded).
    using MissingActivitiesCallback = std::function<void(const std::vector<transport::AdapterMissingActivity>&, bool)>;
    using RetentionCallback = std::function<void(bool, int32_t)>;
    using RetentionsCallback = std::function<void(bool, const std::vector<transport::AdapterRetentionItem>&)>;

    ~IConversationAdapter() override = default;

    virtual void startUploadSession(const std::string& spaceUrl, int64_t fileSize, UploadSessionCallback callback) = 0;
    virtual void endUploadSession(const std::string& finishUrl, int64_t size, EndUploadSessionCallback callback) = 0;
    // Posts the activity that puts a new key into the room.
    virtual void updateKey(const transport::AdapterActivity& activity, KeyActivityCallback callback) = 0;
    // Posts the activity that creates the room's key-service resource.
    virtual void createKRO(const transport::AdapterActivity& activity, KeyActivityCallback callback) = 0;
    virtual void getConversationSpace(const teliq::guid& conversationId, bool hidden, SpaceCallback callback) = 0;
    virtual void getConversations(int32_t conversationsLimit, int32_t activitiesLimit, const std::string& sinceDate,
        ConversationsCallback callback, bool shell)
        = 0;
    virtual void getConversation(const teliq::guid& conversationId, int32_t activitiesLimit,
        const std::string& sinceDate, const std::string& beforeDate, ConversationCallback callback)
        = 0;
    // older: the page before date; otherwise the activities around it.
    virtual void getConversationActivities(const teliq::guid& conversationId, int32_t limit, bool older,
        const std::string& date, ActivitiesPageCallback callback)
        = 0;
    virtual void getMentions(int32_t limit, const std::string& sinceDate, ActivitiesCallback callback) = 0;
    virtual void getFlags(const std::string& sinceDate, FlagsCallback callback) = 0;
    virtual void bulkGetActivities(const std::vector<transport::AdapterFlag>& flags, FlagsCallback callback) = 0;
    virtual void sendMessage(const transport::AdapterActivity& activity, ActivitiesCallback callback) = 0;
    virtual void sendAcknowledge(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void deleteMessage(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void sendIsTyping(const transport::AdapterIsTyping& typing) = 0;
    virtual void createRoom(
        const transport::AdapterConversation& room, const teliq::guid& temporaryId, ConversationCallback callback)
        = 0;
    virtual void uploadContentFromMemory(
        const std::string& url, const Bytes& bytes, const teliq::guid& id, Transform transform, UploadCallback callback)
        = 0;
    virtual void uploadContentFromFile(const std::string& url, const std::string& path, const teliq::guid& id,
        Transform transform, UploadCallback callback)
        = 0;
    virtual void downloadContentToFile(const std::string& url, const std::string& path, const teliq::guid& id,
        Transform transform, DownloadCallback callback)
        = 0;
    virtual void setConversationTitle(const transport::AdapterActivity& activity, ActivityCallback callback) = 0;
    virtual void toggleFavoriteRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) = 0;
    virtual void hideRoom(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void leaveRoom(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    // intoTeam: add the room to the team, else take it out.
    virtual void moveRoom(const transport::AdapterActivity& activity, ResultCallback callback, bool intoTeam) = 0;
    virtual void assignModerator(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void removeModerator(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void toggleLockRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) = 0;
    virtual void toggleMuteRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) = 0;
    virtual void toggleMentionsNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback)
        = 0;
    virtual void toggleMessageNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback)
        = 0;
    virtual void resetMentionsNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback)
        = 0;
    virtual void resetMessageNotifications(const transport::AdapterActivity& activity, bool on, ResultCallback callback)
        = 0;
    virtual void getConversationsLeft(int32_t conversationsLimit, const std::string& sinceDate,
        const std::string& maxDate, ConversationsCallback callback)
        = 0;
    virtual void addParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback) = 0;
    virtual void removeParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback) = 0;
    virtual void getUsersGuid(const std::vector<std::string>& emails, UsersCallback callback) = 0;
    virtual void getRoomMeetingInformation(const std::string& url, MeetingInformationCallback callback) = 0;
    virtual void flagMessage(const teliq::guid& conversationId, const teliq::guid& messageId, FlagsCallback callback)
        = 0;
    virtual void unflagMessage(const teliq::guid& flagId, FlagsCallback callback) = 0;
    virtual void uploadRoomAvatar(const transport::AdapterUploadRoomAvatar& avatar, ResultCallback callback) = 0;
    virtual void removeRoomAvatar(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void getMissingActivities(
        const teliq::guid& conversationId, const VectorClock::ClockRange& range, MissingActivitiesCallback callback)
        = 0;
    virtual void syncDataRetentionPolicy(const std::string& retentionUrl, RetentionCallback callback) = 0;
    virtual void syncDataRetentionPolicies(const std::set<std::string>& retentionUrls, RetentionsCallback callback) = 0;
    virtual void getOneOnOneConversationIfExistsForUser(const teliq::guid& userId, const teliq::guid& conversationId,
        int32_t activitiesLimit, ConversationCallback callback)
        = 0;
    virtual void healOneToOneKmsKey(const teliq::guid& conversationId, ResultCallback callback) = 0;
};
