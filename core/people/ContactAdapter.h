// The people directory over REST: the self user and its rename, personal
// meeting rooms, and batches of other users by id. Holds no state between
// requests; a completion whose adapter is gone does nothing.
#pragma once

#include "core/people/IContactAdapter.h"
#include "core/runtime/Handle.h"

#include <memory>

namespace transport {

class ContactAdapter : public IContactAdapter, public std::enable_shared_from_this<ContactAdapter> {
public:
    explicit ContactAdapter(teliq::handle<network::INetworkManager> networkManager);

    void onHalcynEventArrived(const web::json::value& event) override;
    void init() override;
    void setSelfUserName(const std::string& name,
        std::function<void(NameChangeStatus, const network::NetworkResponse&)> callback) override;
    void getSelfUser(ParticipantCallback callback) override;
    void claimPersonalMeetingRoom(const teliq::guid& userId, const std::string& roomName, const std::string& hostPin,
        ParticipantCallback callback) override;
    void getUserExtraInfo(
        const teliq::guid& contactId, const AdapterParticipant& participant, ParticipantCallback callback) override;
    void getUsers(const std::vector<teliq::guid>& ids, UsersCallback callback) override;

    // The directory's encoded id: Base64 of a text whose last segment is the id.
    static teliq::guid getGuidFromMiroltPayload(const std::string& payload);

private:
    void send(const network::RestRequest& request, std::function<void(const network::RestResponse&)> completion);

    teliq::handle<network::INetworkManager> mNetworkManager;
};

} // namespace transport
