#include "core/network/LoginManager.h"

#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Guid.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

const std::string LoginManager::activationsAPI = "users/activations";
const std::string LoginManager::PreLoginUserIdKey = "X-Prelogin-UserId";

LoginManager::LoginManager(const teliq::handle<network::INetworkManager>& networkManager)
    : mNetworkManager(networkManager)
{
}

std::string LoginManager::getEmail() const
{
    std::lock_guard lock(mMutex);
    return mEmail;
}

void LoginManager::getActivationStatus(const std::string& email, const std::string& preLoginUserId, Callback callback)
{
    {
        std::lock_guard lock(mMutex);
        mEmail = email;
    }
    const auto body = JsonUtils::make_json(
        std::make_pair("email", email), std::make_pair("reqId", teliq::guid::generateGuid().toTeliqString()));
    network::RestRequest request(
        network::POST, network::Admin, activationsAPI, body, {{PreLoginUserIdKey, preLoginUserId}}, {});
    std::weak_ptr<LoginManager> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request, [weak, callback](const network::RestResponse& response) {
        if (!weak.lock())
            return;
        network::FennoxResponse record;
        if (response.errorHappened()) {
            record.succeeded = false;
            record.statusCode = static_cast<uint16_t>(response.effectiveStatusCode());
            record.message = response.message();
            TELIQ_LOG(Error, "Failed to verify user email.");
            callback(response.sslError() ? SslError : LookupFailed, record.statusCode, record);
            return;
        }
        record.succeeded = true;
        if (response.dataType() == network::RestResponse::DataType::json && response.json().is_object()) {
            const auto& answer = response.json();
            auto read = [&answer](const char* name, bool& field) {
                if (answer.has_field(name) && answer.at(name).is_boolean())
                    field = answer.at(name).as_bool();
            };
            read("dirSync", record.dirSync);
            read("verificationEmailTriggered", record.verificationEmailTriggered);
            read("userCreated", record.userCreated);
            read("hasPassword", record.hasPassword);
            read("sso", record.sso);
        }
        callback(record.hasPassword || record.sso ? HasPassword : NoPassword, 0, record);
    });
}
