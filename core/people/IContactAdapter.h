// The REST client of the people directory, as the contact service sees it.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/Result.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace network {

// The outcome of a rename as the caller sees it.
struct NetworkResponse {
    bool success = false;
    // 0 on success; the answer's status, or 1503 without one, on failure.
    uint16_t status = 0;
    std::string message;
};

} // namespace network

namespace transport {

enum NameChangeStatus : int32_t {
    Success = 0,
    NotAuthorized = 1,
    Failed = 2,
};

class IContactAdapter : public network::INetworkManagerCallback {
public:
    using ParticipantCallback = std::function<void(int, const AdapterParticipant&)>;
    using UsersCallback = std::function<void(
        const teliq::Result&, const std::vector<AdapterParticipant>&, const std::vector<teliq::guid>&)>;

    ~IContactAdapter() override = default;
    virtual void init() = 0;
    virtual void setSelfUserName(
        const std::string& name, std::function<void(NameChangeStatus, const network::NetworkResponse&)> callback)
        = 0;
    virtual void getSelfUser(ParticipantCallback callback) = 0;
    virtual void claimPersonalMeetingRoom(const teliq::guid& userId, const std::string& roomName,
        const std::string& hostPin, ParticipantCallback callback)
        = 0;
    virtual void getUserExtraInfo(
        const teliq::guid& contactId, const AdapterParticipant& participant, ParticipantCallback callback)
        = 0;
    virtual void getUsers(const std::vector<teliq::guid>& ids, UsersCallback callback) = 0;
};

} // namespace transport
