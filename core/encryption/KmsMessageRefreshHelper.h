// Sends a REST request that carries a key-service message in its body: asks
// the caller's producer for the message, writes it into a fresh copy of the
// request, and after a 401 sends once more with a new message (a message is
// bound to the credentials it was made with). The completion is called
// exactly once: with the final answer, or with a failed answer (status 0)
// when no message could be made, the adapter is gone or the network front is
// gone.
#pragma once

#include "core/model/Result.h"
#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Handle.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

#include <functional>
#include <memory>
#include <string>

namespace model {
class EncryptionKey;
}

template <class Adapter> class KmsMessageRefreshHelper : public std::enable_shared_from_this<Adapter> {
public:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;
    using MessageReady = std::function<void(const std::string&, const KeyPtr&, const teliq::Result&)>;
    using Producer = std::function<void(MessageReady)>;
    using BodyFiller = std::function<void(web::json::value&, const std::string&, const KeyPtr&)>;
    using Completion = std::function<void(const network::RestResponse&, KeyPtr)>;

    explicit KmsMessageRefreshHelper(const teliq::handle<network::INetworkManager>& networkManager)
        : mNetworkManager(networkManager)
    {
    }

    void performRestRequestWithKmsMessage(
        network::RestRequest& request, Producer producer, BodyFiller bodyFiller, Completion completion)
    {
        // The HTTP client's own resend after a token refresh would reuse a
        // stale message; this helper resends with a fresh one instead.
        request.resendAfterTokenRefresh = false;
        Attempt attempt{this->weak_from_this(), mNetworkManager, request, std::move(producer), std::move(bodyFiller),
            std::move(completion)};
        auto shared = std::make_shared<Attempt>(std::move(attempt));
        shared->produce(true);
    }

private:
    struct Attempt : std::enable_shared_from_this<Attempt> {
        std::weak_ptr<Adapter> adapter;
        teliq::handle<network::INetworkManager> networkManager;
        network::RestRequest request;
        Producer producer;
        BodyFiller bodyFiller;
        Completion completion;

        Attempt(std::weak_ptr<Adapter> adapter_, teliq::handle<network::INetworkManager> networkManager_,
            network::RestRequest request_, Producer producer_, BodyFiller bodyFiller_, Completion completion_)
            : adapter(std::move(adapter_))
            , networkManager(std::move(networkManager_))
            , request(std::move(request_))
            , producer(std::move(producer_))
            , bodyFiller(std::move(bodyFiller_))
            , completion(std::move(completion_))
        {
        }

        static network::RestResponse failedResponse(const char* why)
        {
            return network::RestResponse(0, std::string(), 0, std::string(why));
        }

        void produce(bool first)
        {
            auto self = this->shared_from_this();
            producer([self, first](const std::string& message, const KeyPtr& key, const teliq::Result& result) {
                self->send(first, message, key, result);
            });
        }

        void send(bool first, const std::string& message, const KeyPtr& key, const teliq::Result& result)
        {
            if (adapter.expired()) {
                completion(failedResponse("The adapter is gone"), nullptr);
                return;
            }
            if (result.errorHappened() || result.errorCode != 0) {
                TELIQ_LOG(Error, "There was an error generating a KmsMessage. ");
                completion(failedResponse("No key-service message"), nullptr);
                return;
            }
            network::RestRequest copy = request;
            bodyFiller(copy.body, message, key);
            std::shared_ptr<network::INetworkManager> front;
            try {
                front = networkManager.get_shared();
            } catch (const teliq::expired_reference_exception&) {
                completion(failedResponse("The network front is gone"), nullptr);
                return;
            }
            auto self = this->shared_from_this();
            front->httpRestRequest(copy,
                [self, first, key](const network::RestResponse& response) { self->answer(first, key, response); });
        }

        void answer(bool first, const KeyPtr& key, const network::RestResponse& response)
        {
            if (adapter.expired()) {
                completion(failedResponse("The adapter is gone"), nullptr);
                return;
            }
            if (first && response.errorHappened() && response.status() == 401) {
                TELIQ_LOG(Debug, "Server responded with 401, going to retry request.");
                produce(false);
                return;
            }
            if (first && response.errorHappened())
                completion(response, nullptr);
            else
                completion(response, key);
        }
    };

    teliq::handle<network::INetworkManager> mNetworkManager;
};
