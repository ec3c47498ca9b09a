// The account lookup of the sign-in e-mail step: does an address belong to an
// account, and does that account sign in with a password or single sign-on?
#pragma once

#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace network {

class INetworkManager;

struct FennoxResponse {
    bool dirSync = false;
    bool verificationEmailTriggered = false;
    bool userCreated = false;
    bool hasPassword = false;
    bool sso = false;
    bool succeeded = false;
    // On failure the HTTP status, or 1503 when there was none.
    uint16_t statusCode = 0;
    std::string message;
};

} // namespace network

enum UserAccountStatus : int32_t {
    NoPassword = 0,
    HasPassword = 1,
    LookupFailed = 2,
    SslError = 3,
};

class LoginManager : public std::enable_shared_from_this<LoginManager> {
public:
    static const std::string activationsAPI;
    static const std::string PreLoginUserIdKey;

    using Callback = std::function<void(UserAccountStatus, uint16_t, const network::FennoxResponse&)>;

    explicit LoginManager(const teliq::handle<network::INetworkManager>& networkManager);

    // Called once, on the thread that delivers the answer, unless this object is gone by then.
    void getActivationStatus(const std::string& email, const std::string& preLoginUserId, Callback callback);

    std::string getEmail() const;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
    mutable std::mutex mMutex;
    std::string mEmail;
};
