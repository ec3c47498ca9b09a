// The conversation service's REST and event-channel adapter. Requests are
// built on the caller's thread and handed to the network front; replies are
// turned into records on the HTTP worker thread that delivers them. Each reply
// holds only a weak reference to the adapter: a reply that arrives after the
// adapter is gone is dropped. Otherwise every callback is called exactly once,
// also when it throws (the exception is logged, never answered by a second
// call), and a reply that is not what the request asks for is a failure.
#pragma once

#include "core/encryption/KmsMessageRefreshHelper.h"
#include "core/model/IConversationAdapter.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>
#include <vector>

class ICoreFramework;

namespace network {
class RestResponse;
class RestRequest;
} // namespace network

class ConversationAdapter : public IConversationAdapter,
                            public network::INetworkManagerCallback,
                            public KmsMessageRefreshHelper<ConversationAdapter> {
public:
    explicit ConversationAdapter(const teliq::handle<network::INetworkManager>& networkManager,
        const teliq::handle<ICoreFramework>& coreFramework = {});
    ~ConversationAdapter() override;

    // A missing-activities request lists at most this many counters; a wider
    // range goes out in several requests.
    static constexpr uint64_t kMaxCountersPerRequest = 500;

    void startUploadSession(const std::string& spaceUrl, int64_t fileSize, UploadSessionCallback callback) override;
    void endUploadSession(const std::string& finishUrl, int64_t size, EndUploadSessionCallback callback) override;
    void updateKey(const transport::AdapterActivity& activity, KeyActivityCallback callback) override;
    void createKRO(const transport::AdapterActivity& activity, KeyActivityCallback callback) override;
    void getConversationSpace(const teliq::guid& conversationId, bool hidden, SpaceCallback callback) override;
    void getConversations(int32_t conversationsLimit, int32_t activitiesLimit, const std::string& sinceDate,
        ConversationsCallback callback, bool shell) override;
    void getConversation(const teliq::guid& conversationId, int32_t activitiesLimit, const std::string& sinceDate,
        const std::string& beforeDate, ConversationCallback callback) override;
    void getConversationActivities(const teliq::guid& conversationId, int32_t limit, bool older,
        const std::string& date, ActivitiesPageCallback callback) override;
    void getMentions(int32_t limit, const std::string& sinceDate, ActivitiesCallback callback) override;
    void getFlags(const std::string& sinceDate, FlagsCallback callback) override;
    void bulkGetActivities(const std::vector<transport::AdapterFlag>& flags, FlagsCallback callback) override;
    void sendMessage(const transport::AdapterActivity& activity, ActivitiesCallback callback) override;
    void sendAcknowledge(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void deleteMessage(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void sendIsTyping(const transport::AdapterIsTyping& typing) override;
    void createRoom(const transport::AdapterConversation& room, const teliq::guid& temporaryId,
        ConversationCallback callback) override;
    void uploadContentFromMemory(const std::string& url, const Bytes& bytes, const teliq::guid& id, Transform transform,
        UploadCallback callback) override;
    void uploadContentFromFile(const std::string& url, const std::string& path, const teliq::guid& id,
        Transform transform, UploadCallback callback) override;
    void downloadContentToFile(const std::string& url, const std::string& path, const teliq::guid& id,
        Transform transform, DownloadCallback callback) override;
    void setConversationTitle(const transport::AdapterActivity& activity, ActivityCallback callback) override;
    void toggleFavoriteRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void hideRoom(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void leaveRoom(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void moveRoom(const transport::AdapterActivity& activity, ResultCallback callback, bool intoTeam) override;
    void assignModerator(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void removeModerator(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void toggleLockRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void toggleMuteRoom(const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void toggleMentionsNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void toggleMessageNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void resetMentionsNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void resetMessageNotifications(
        const transport::AdapterActivity& activity, bool on, ResultCallback callback) override;
    void getConversationsLeft(int32_t conversationsLimit, const std::string& sinceDate, const std::string& maxDate,
        ConversationsCallback callback) override;
    void addParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback) override;
    void removeParticipant(const transport::AdapterParticipantChange& change, ResultCallback callback) override;
    void getUsersGuid(const std::vector<std::string>& emails, UsersCallback callback) override;
    void getRoomMeetingInformation(const std::string& url, MeetingInformationCallback callback) override;
    void flagMessage(const teliq::guid& conversationId, const teliq::guid& messageId, FlagsCallback callback) override;
    void unflagMessage(const teliq::guid& flagId, FlagsCallback callback) override;
    void uploadRoomAvatar(const transport::AdapterUploadRoomAvatar& avatar, ResultCallback callback) override;
    void removeRoomAvatar(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void getMissingActivities(const teliq::guid& conversationId, const VectorClock::ClockRange& range,
        MissingActivitiesCallback callback) override;
    void syncDataRetentionPolicy(const std::string& retentionUrl, RetentionCallback callback) override;
    void syncDataRetentionPolicies(const std::set<std::string>& retentionUrls, RetentionsCallback callback) override;
    void getOneOnOneConversationIfExistsForUser(const teliq::guid& userId, const teliq::guid& conversationId,
        int32_t activitiesLimit, ConversationCallback callback) override;
    void healOneToOneKmsKey(const teliq::guid& conversationId, ResultCallback callback) override;

    // Event-channel events of the prefixes "conversation", "status" and "user".
    void onHalcynEventArrived(const web::json::value& event) override;

    // Reply handlers; also used by the other requests that answer the same shapes.
    static void handleGetConversationsHttpResponse(
        const network::RestResponse& response, const ConversationsCallback& callback, bool shell);
    static void handleGetConversationHttpResponse(
        const network::RestResponse& response, const teliq::guid& conversationId, const ConversationCallback& callback);
    static void handleGetConversationActivitiesHttpResponse(
        const network::RestResponse& response, int32_t limit, bool older, const ActivitiesPageCallback& callback);
    static void handleGetUserGuidHttpResponse(const network::RestResponse& response, const UsersCallback& callback);
    void handleCreateConversationHttpResponse(const network::RestResponse& response,
        const transport::AdapterConversation& room, const teliq::guid& temporaryId,
        const ConversationCallback& callback);

private:
    using Reply = std::function<void(const network::RestResponse&)>;

    // Sends the request; the reply runs only while the adapter exists.
    void send(const network::RestRequest& request,
        std::function<void(ConversationAdapter&, const network::RestResponse&)> reply);
    // Sends the request; the reply runs whether or not the adapter exists.
    void sendDetached(const network::RestRequest& request, Reply reply);
    void makeActivityRequest(const transport::AdapterActivity& activity, const std::string& objectType,
        const std::string& verb, const std::string& tag, ResultCallback callback);
    void addOrRemoveParticipant(const transport::AdapterParticipantChange& change, bool add, ResultCallback callback);
    void sendKeyActivity(const transport::AdapterActivity& activity, const transport::AdapterActivity& sent,
        bool create, KeyActivityCallback callback);
    void requestMissingActivities(const teliq::guid& conversationId, const std::string& dataCenter, uint64_t lower,
        uint64_t upper, std::function<void(std::vector<transport::AdapterMissingActivity>, bool)> done);

    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
};
