// The content keys of the core: from memory, the local store or the key
// service, through a pipeline that combines concurrent requests for one key,
// parks requests in a holding queue while too many are in flight or the
// key-service channel is not ready, sends them in batches, times each one out
// and retries it, and refuses keys the service refused three times. Other key
// operations forward to the key-service adapter.
//
// Locking: one service mutex guards the pipeline; no caller's callback and no
// adapter call ever runs while it is held.
#pragma once

#include "core/encryption/IEncryptionAdapter.h"
#include "core/encryption/TelemetryData.h"
#include "core/runtime/Handle.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/NetworkEvents.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ICoreFramework;
class ITelemetryService;
class ITimerManager;

namespace model {
class EncryptionModel;
}
namespace network {
class INetworkManager;
}
namespace teliq {
class TimerImpl;
}

namespace encryption {

class EncryptionService : public IEncryptionService,
                          public IEncryptionAdapterCallback,
                          public std::enable_shared_from_this<EncryptionService> {
public:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;

    enum class RetrievalLifecycle : int32_t { reading_db = 0, holding_queue = 1, ready_to_request = 2, requested = 3 };

    struct RetrievalAttempt {
        std::string requestId;
        std::string extra;
        int64_t requestTime = 0;
    };

    struct RequestContext {
        std::string requesterId;
        std::vector<KeyCallback> callbacks;
        std::atomic<int64_t> heldSince{0};
        std::vector<RetrievalAttempt> retrievals;
        RetrievalLifecycle state = RetrievalLifecycle::reading_db;
    };
    using Batch = std::map<std::string, std::shared_ptr<RequestContext>>;

    static const std::vector<uint64_t> KEY_REQUEST_RETRY_BACKOFF;
    static const uint64_t MAX_REQUEST_RETRIES;
    static constexpr size_t kHoldingLimit = 2;
    static constexpr size_t kBatchLimit = 20;
    static constexpr uint64_t kOutstandingLimit = 11;
    static constexpr uint64_t kDisallowThreshold = 3;
    static constexpr uint64_t kTelemetryPeriodMs = 1200000;
    static constexpr const char* TELEMETRY_RECORD_NAME = "encryption_record";

    explicit EncryptionService(teliq::handle<ICoreFramework> coreFramework);
    ~EncryptionService() override;

    // Service lifecycle.
    void initService();
    void deinitService();
    void onLoginComplete();
    bool onExit(std::function<void()> completion);
    void onPowerEventHappened(PowerEvent event);
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args);
    void onApplicationDiagnosticsRequired();

    // IEncryptionService.
    void ping(std::function<void(const teliq::Result&)> callback) override;
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string& requesterId) override;
    bool decryptString(const std::string& encrypted, const KeyPtr& key, std::string& output) override;
    std::string encryptString(const std::string& text, const KeyPtr& key) override;
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& encryptedScr, const KeyPtr& key) override;
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const KeyPtr& key) override;
    void createResource(const std::vector<std::string>& userIds, KmsMessageCallback callback) override;
    void rotateKey(const std::string& resourceUri, KmsMessageCallback callback) override;

    // Further key operations.
    void loadEncryptionTokensFromPersistency();
    bool isEncryptionTokenInMemory(const std::string& keyUri);
    bool isEncryptionTokenDisallowed(const std::string& keyUri);
    // Lifts the refusal of each key: it may be asked for again.
    void removeFromDisallowed(const std::vector<std::string>& keyUris);
    void createResourceOnKms(const std::vector<std::string>& userIds, KeyCallback callback) override;
    void createAuthorisation(const std::string& resourceUri, const std::vector<std::string>& userIds,
        AuthorisationCallback callback) override;
    void deleteAuthorisation(
        const std::string& resourceUri, const std::string& authorisationId, AuthorisationCallback callback) override;
    void sendKmsMessage(const std::string& message, AuthorisationCallback callback) override;
    void bindKey(const std::string& resourceUri, const KeyPtr& key, IEncryptionAdapter::MessageCallback callback);
    void getUnboundKey(IEncryptionAdapter::KeyCallback callback);
    std::string decryptKmsMessage(const std::string& message);

    // IEncryptionAdapterCallback.
    void onEphemeralKeyStateChanged(const teliq::Result& result) override;
    void onKeyBound(const KeyPtr& key) override;
    void onKeyDisallowed(const std::string& keyUri) override;

    TelemetryData getTelemetryData();
    void sendTelemetryIfRequired();
    size_t numberOfRequests();
    virtual int64_t getNowUTC();
    virtual std::shared_ptr<IEncryptionAdapter> createAdapterInstance();

    void serviceHoldingQueue();
    bool processTimedOutRequests();
    uint64_t getTimeoutForRetry(uint64_t retrieval);
    void fetchEncryptionTokensFromServer(const Batch& batch);

    const std::shared_ptr<IEncryptionAdapter>& adapter() const { return mAdapter; }
    const std::shared_ptr<model::EncryptionModel>& encryptionModel() const { return mModel; }

private:
    void fetchTokenFromModel(const std::string& keyUri, int64_t started);
    void handleKeyRetrieval(
        const std::string& keyUri, const KeyPtr& key, const KeyRequestDetails& details, const teliq::Result& result);
    bool isTimedOutLocked(const RequestContext& context, int64_t now);
    bool isReady() const { return mConnected && mEphemeralKeyReady; }
    std::shared_ptr<ITimerManager> timerManager();
    void negotiate();

    std::shared_ptr<model::EncryptionModel> mModel;
    std::shared_ptr<IEncryptionAdapter> mAdapter;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ITelemetryService> mTelemetryService;
    std::unique_ptr<teliq::TimerImpl> mTelemetryTimer;
    TelemetryData mTelemetryData;
    std::mutex mMutex;
    std::unordered_map<std::string, std::shared_ptr<RequestContext>> mRequests;
    std::atomic<uint64_t> mOutstandingServerRequests{0};
    std::unordered_set<std::string> mDisallowedKeys;
    std::unordered_set<std::string> mFailedDecryptionKeys;
    std::unordered_map<std::string, uint64_t> mDisallowCounters;
    std::set<std::string> mInFlightKeys;
    std::atomic<bool> mConnected{false};
    std::atomic<bool> mEphemeralKeyReady{false};
};

} // namespace encryption
