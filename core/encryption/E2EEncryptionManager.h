// The key-service message channel: builds and wraps key-service requests,
// posts them in batches, keeps a waiting entry per request until its answer
// comes back on the event channel, negotiates and refreshes the ephemeral key
// that wraps everything else, and holds the work waiting for that key.
//
// An answer is taken only when it verifies under the key service's public key
// (the negotiation) or decrypts under the negotiated key (everything else);
// nothing else on the event channel ever reaches a waiting request. Every
// waiting request is answered exactly once: by its answer, by the failure of
// its batch, or by the cancellation after the event channel stayed down.
#pragma once

#include "core/encryption/KeyContainer.h"
#include "core/model/Result.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class ITimerManager;

namespace teliq {
class TimerImpl;
}

namespace encryption {

class E2EEncryptionManager : public network::INetworkManagerCallback,
                             public std::enable_shared_from_this<E2EEncryptionManager> {
public:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;
    using ResponseCallback = std::function<void(const web::json::value&, const teliq::Result&)>;
    using StateCallback = std::function<void(const teliq::Result&)>;
    using UnboundKeysCallback = std::function<void(const std::vector<KeyPtr>&, const teliq::Result&)>;
    using Clock = std::function<int64_t()>;
    using CompletionCallback = std::function<void(const teliq::Result&)>;

    struct RequestObject {
        std::string requestId;
        web::json::value request;
        bool valid = false;
    };

    // One request of a batch, already wrapped.
    struct Outgoing {
        std::string requestId;
        std::string uri;
        std::string wrapped;
        ResponseCallback callback;
    };

    enum class Gate { Go, Queued, Refused };

    // The key lifetime is both the refresh period and the age at which a key
    // counts as expired, so a refresh never finds its own key still valid.
    static constexpr int64_t kKeyLifetimeMs = 21600000;
    static constexpr uint64_t kNegotiationTimeoutMs = 30001;
    static constexpr int64_t kNegotiationTimedOutAfterMs = 29999;
    static constexpr uint64_t kConnectionLostCancelMs = 900000;
    static constexpr uint64_t kTopUpRetryMs = 30001;
    static constexpr int kTopUpAttempts = 3;
    static constexpr int kUnboundKeysPerFetch = 20;
    // Work waiting for the ephemeral key beyond this is refused at once.
    static constexpr size_t kMaxQueuedRequests = 10000;
    // The stock of unbound keys never grows past this.
    static constexpr size_t kMaxUnboundKeys = 200;

    E2EEncryptionManager(std::shared_ptr<KeyContainer> keyContainer,
        teliq::handle<network::INetworkManager> networkManager, std::shared_ptr<ITimerManager> timerManager,
        StateCallback stateCallback);
    ~E2EEncryptionManager() override;

    void onHalcynEventArrived(const web::json::value& event) override;
    virtual void generatePrivateECKey();
    virtual std::string generateRequestId();

    // The request object with the client's credentials; not valid without a
    // device address, a key-service token and a user id.
    RequestObject makeRequestObject(const std::string& method, const std::string& uri);
    // Compact JWE ("dir", "A256GCM") under the ephemeral key; "" on failure.
    std::string encryptRequest(const web::json::value& request);
    // Wraps and posts one request; its callback is answered exactly once.
    // Returns the batch's tracking id ("" when nothing was posted).
    std::string sendMessage(const RequestObject& request, ResponseCallback callback);
    // Posts already wrapped requests as one batch. A request with an empty
    // wrapped text is failed with 39004 and left out.
    // The completion gets the outcome of the post itself, once.
    std::string sendMessages(
        std::vector<Outgoing> requests, const std::string& destination, CompletionCallback completion = {});

    // The waiting entry's callback (empty when none), its tracking id and the
    // number of entries left.
    std::tuple<ResponseCallback, std::string, size_t> getAndRemoveRequest(const std::string& requestId);
    void serviceRequestQueue(bool success);
    // Go when the ephemeral key is usable now; otherwise the pending work is
    // queued (Queued) or, with the queue full, refused at once (Refused).
    Gate enqueueIfNotReady(std::function<void(bool)> pending);

    void negotiateEphemeralKey(bool isRetry, int attempts);
    bool checkEphemeralKeyNegotiationTimedOut();
    // Reports 39011 to the state callback when the key has expired.
    bool checkEphemeralKeyExpired();
    void connectionLost();
    void connectionRestored();
    void getUnboundKeys(UnboundKeysCallback callback, int count);

    // Seams and state for tests.
    void setClock(Clock clock);
    int64_t now() const;
    size_t waitingRequests();
    size_t queuedRequests();
    bool negotiationInProgress() const { return mEphemeralNegotiationInProgress; }
    bool hasRefreshTimer();
    bool isHalcynConnected() const { return mHalcynConnected; }

private:
    struct Waiting {
        ResponseCallback callback;
        std::string trackingId;
    };

    void handleKmsMessage(const web::json::value& element);
    void answerBatchFailure(const std::vector<std::string>& requestIds, const teliq::Result& result);
    void postBatch(const web::json::value& body, const std::vector<std::string>& requestIds,
        const std::string& trackingId, std::function<void()> retry, CompletionCallback completion);
    bool checkNegotiationTimedOutLocked();
    bool keyExpiredLocked(bool report);

    // Negotiation stages.
    void retrieveKMSPublicKey(std::function<void(const teliq::Result&)> callback);
    void sendNegotiation(int attempts, bool isRetry, std::function<void(const teliq::Result&)> done);
    std::string encryptEphemeralKeyRequest(const web::json::value& request);
    void handleEphemeralKeyNegotiationResponse(
        const teliq::Result& result, const web::json::value& response, std::function<void(const teliq::Result&)> done);
    void handleEphemeralKeyNegotiationResult(const teliq::Result& result, int attempts, bool isRetry);
    void startNegotiationTimeoutTimer(int attempts, bool isRetry);
    void startRefreshTimer();
    void startTopUpRetry(int attemptsLeft);
    void topUpUnboundKeys(int attemptsLeft, std::function<void(const teliq::Result&)> done);
    void cancelOutstandingRequests();
    void startNegotiation(bool isRetry, int attempts, bool refresh);

    std::mutex mMutex;
    std::shared_ptr<KeyContainer> mKeyContainer;
    teliq::handle<network::INetworkManager> mNetworkManager;
    std::shared_ptr<ITimerManager> mTimerManager;
    StateCallback mEphemeralKeyStateChangedCallback;
    std::map<std::string, Waiting> mOutstandingRequests;
    std::deque<std::function<void(bool)>> mRequestQueue;
    std::unique_ptr<teliq::TimerImpl> mConnectionLostTimer;
    std::unique_ptr<teliq::TimerImpl> mNegotiationTimeoutTimer;
    std::unique_ptr<teliq::TimerImpl> mRefreshTimer;
    std::unique_ptr<teliq::TimerImpl> mTopUpTimer;
    std::atomic<bool> mEphemeralNegotiationInProgress{false};
    std::atomic<bool> mEphemeralNegotiationStarted{false};
    int64_t mEphemeralNegotiationStartTime = 0;
    std::string mEphemeralNegotiationRequestId;
    std::atomic<bool> mHalcynConnected{false};
    std::string mKmsCluster;
    Clock mClock;
};

} // namespace encryption
