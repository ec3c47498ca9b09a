#include "core/encryption/E2EEncryptionManager.h"

#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Guid.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <cjose/cjose.h>

#include <cstdlib>

namespace encryption {

namespace {

teliq::Result failure(int32_t code)
{
    return teliq::Result::FailedResult(code, "", "");
}

bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

int32_t rejectionCode(int64_t status)
{
    if (status == 404)
        return error_codes::async_kms_not_found;
    if (status == 403)
        return error_codes::async_kms_dissallowed;
    return error_codes::async_kms_error;
}

// Runs one callback; an exception from it must not stop the caller's loop.
template <class F> void guarded(const char* what, F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string(what) + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, std::string(what) + "unknown exception");
    }
}

} // namespace

E2EEncryptionManager::E2EEncryptionManager(std::shared_ptr<KeyContainer> keyContainer,
    teliq::handle<network::INetworkManager> networkManager, std::shared_ptr<ITimerManager> timerManager,
    StateCallback stateCallback)
    : mKeyContainer(std::move(keyContainer))
    , mNetworkManager(std::move(networkManager))
    , mTimerManager(std::move(timerManager))
    , mEphemeralKeyStateChangedCallback(std::move(stateCallback))
    , mClock([] { return static_cast<int64_t>(TimeUtils::getNowUTC()); })
{
}

E2EEncryptionManager::~E2EEncryptionManager() = default;

void E2EEncryptionManager::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mClock = std::move(clock);
}

int64_t E2EEncryptionManager::now() const
{
    return mClock();
}

size_t E2EEncryptionManager::waitingRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutstandingRequests.size();
}

size_t E2EEncryptionManager::queuedRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequestQueue.size();
}

bool E2EEncryptionManager::hasRefreshTimer()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRefreshTimer != nullptr;
}

// ---- Incoming side --------------------------------------------------------

void E2EEncryptionManager::onHalcynEventArrived(const web::json::value& event)
{
    try {
        if (!event.is_object() || !event.has_field("data"))
            return;
        const auto& data = event.at("data");
        if (!data.is_object() || !data.has_field("eventType") || !data.at("eventType").is_string())
            return;
        if (data.at("eventType").as_string() != "encryption.kms_message")
            return;
        if (!data.has_field("encryption")) {
            TELIQ_LOG(Warn, "Invalid kms message, expected encryption");
            return;
        }
        const auto& encryption = data.at("encryption");
        if (!encryption.is_object() || !encryption.has_field("kmsMessages")) {
            TELIQ_LOG(Error, "Invalid kms message, expected kmsMessages");
            return;
        }
        const auto& messages = encryption.at("kmsMessages");
        if (!messages.is_array()) {
            TELIQ_LOG(Error, "Invalid kms message, expected array");
            return;
        }
        // Each answer on its own: one failing callback leaves the others answered.
        for (const auto& element : messages.as_array())
            guarded("Failed to process Halcyn event:  ", [&] { handleKmsMessage(element); });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}

void E2EEncryptionManager::handleKmsMessage(const web::json::value& element)
{
    if (!element.is_string()) {
        TELIQ_LOG(Warn, "Expected string kmsMessage. Ignoring message.");
        return;
    }
    const std::string text = element.as_string();
    std::string payload;
    bool isSigned = false;
    cjose_err err{};
    cjose_jws_t* jws = cjose_jws_import(text.c_str(), text.size(), &err);
    if (jws != nullptr) {
        JwsPtr holder(jws, JwsDeleter());
        isSigned = true;
        JwkPtr publicKey;
        {
            std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
            publicKey = mKeyContainer->mKmsPublicKey;
        }
        if (publicKey && cjose_jws_verify(jws, publicKey.get(), &err)) {
            uint8_t* plain = nullptr;
            size_t plainLength = 0;
            if (cjose_jws_get_plaintext(jws, &plain, &plainLength, &err) && plain != nullptr)
                payload.assign(reinterpret_cast<const char*>(plain), plainLength);
            else
                TELIQ_LOG(Error, "Error reading signed jws " + std::to_string(err.code));
        } else {
            TELIQ_LOG(Error, "Message is not from KMS " + std::to_string(err.code));
        }
    } else {
        JwkPtr ephemeral;
        {
            std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
            ephemeral = mKeyContainer->mEphemeralKey;
        }
        if (!ephemeral) {
            TELIQ_LOG(Warn, "Received a kms message but ephemeralKey is null. Ignoring message.");
            return;
        }
        // Strict: a text that is not a JWE under the negotiated key is never an answer.
        if (!EncryptionUtils::decryptJWE(text, ephemeral, payload, true) || payload.empty()) {
            TELIQ_LOG(Warn, "Received a kms message but cannot decrypt it. Ignoring message.");
            return;
        }
    }
    if (payload.empty()) {
        TELIQ_LOG(Error, "Unable to decode kms payload...");
        return;
    }
    web::json::value response;
    try {
        response = web::json::value::parse(payload);
    } catch (const std::exception&) {
        TELIQ_LOG(Error, "Unable to parse json. Ignoring KMS message.");
        return;
    }
    if (!response.is_object() || !response.has_field("requestId") || !response.at("requestId").is_string()) {
        TELIQ_LOG(Error, "Missing kms requestId. Ignoring KMS message.");
        return;
    }
    const std::string requestId = response.at("requestId").as_string();
    auto [callback, trackingId, left] = getAndRemoveRequest(requestId);
    if (!callback) {
        TELIQ_LOG(Warn, "Unkown requestId. Ignoring KMS message.");
        return;
    }
    TELIQ_LOG(Debug,
        "Received KMS response: " + requestId + ", number of outstanding KmsMessages is " + std::to_string(left));
    int64_t status = 0;
    const bool hasStatus = response.has_field("status") && response.at("status").is_integer();
    if (hasStatus)
        status = response.at("status").as_number().to_int64();
    else
        TELIQ_LOG(Error, "Missing status...");
    if (status >= 200 && status < 300) {
        if (!isSigned) {
            callback(response, teliq::Result());
        } else if (response.has_field("key") && response.at("key").is_object() && response.at("key").has_field("jwk")) {
            callback(response.at("key"), teliq::Result());
        } else {
            TELIQ_LOG(Error, "Missing key in kms message...");
            callback(web::json::value::null(), failure(error_codes::invalid_kms_response));
        }
        return;
    }
    if (hasStatus)
        TELIQ_LOG(Warn, "Status: " + std::to_string(status));
    const int32_t code = rejectionCode(status);
    TELIQ_LOG(
        Warn, "KMS rejected request for: " + requestId + " " + trackingId + " error_code: " + std::to_string(code));
    callback(web::json::value::null(), teliq::Result::FailedResultWithStatusCode(static_cast<int32_t>(status), code));
}

std::tuple<E2EEncryptionManager::ResponseCallback, std::string, size_t> E2EEncryptionManager::getAndRemoveRequest(
    const std::string& requestId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mOutstandingRequests.find(requestId);
    if (it == mOutstandingRequests.end())
        return {ResponseCallback(), std::string(), mOutstandingRequests.size()};
    auto callback = std::move(it->second.callback);
    auto trackingId = std::move(it->second.trackingId);
    mOutstandingRequests.erase(it);
    return {std::move(callback), std::move(trackingId), mOutstandingRequests.size()};
}

void E2EEncryptionManager::serviceRequestQueue(bool success)
{
    std::deque<std::function<void(bool)>> queue;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        queue.swap(mRequestQueue);
    }
    TELIQ_LOG(Info,
        "Servicing the encryption requerst queue of size: " + std::to_string(queue.size())
            + ", success: " + (success ? "1" : "0"));
    for (auto& pending : queue)
        guarded("Queued encryption request failed: ", [&] { pending(success); });
}

void E2EEncryptionManager::generatePrivateECKey()
{
    cjose_err err{};
    cjose_jwk_t* key = cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_256, &err);
    TELIQ_ASSERT(err.code == CJOSE_ERR_NONE);
    if (key == nullptr)
        return;
    auto owned = EncryptionUtils::toJWKPtr(key);
    std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
    mKeyContainer->mClientPrivateKey = owned;
}

std::string E2EEncryptionManager::generateRequestId()
{
    return teliq::guid::generateGuid().toTeliqString();
}

// ---- Requests and batches -------------------------------------------------

E2EEncryptionManager::RequestObject E2EEncryptionManager::makeRequestObject(
    const std::string& method, const std::string& uri)
{
    RequestObject result;
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        return result;
    }
    const std::string deviceUrl = front->getDeviceUrl();
    const std::string token = front->getKMSOAuthAccessToken();
    const teliq::guid userId = front->getSelfUserId();
    if (deviceUrl.empty() || token.empty() || userId.isNull()) {
        TELIQ_LOG(Warn,
            std::string("Preconditions for initiating an encryption request are not met: hasDeviceUrl")
                + (deviceUrl.empty() ? "0" : "1") + " hasOAuthToken:" + (token.empty() ? "0" : "1")
                + " hasSelfUserId:" + (userId.isNull() ? "0" : "1"));
        result.request = web::json::value::null();
        return result;
    }
    result.requestId = generateRequestId();
    web::json::value credential = web::json::value::object();
    credential["userId"] = web::json::value::string(userId.toTeliqString());
    credential["bearer"] = web::json::value::string(token);
    web::json::value client = web::json::value::object();
    client["clientId"] = web::json::value::string(deviceUrl);
    client["credential"] = credential;
    web::json::value request = web::json::value::object();
    request["requestId"] = web::json::value::string(result.requestId);
    request["method"] = web::json::value::string(method);
    request["uri"] = web::json::value::string(uri);
    request["client"] = client;
    result.request = request;
    result.valid = true;
    return result;
}

std::string E2EEncryptionManager::encryptRequest(const web::json::value& request)
{
    JwkPtr ephemeral;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        ephemeral = mKeyContainer->mEphemeralKey;
    }
    if (!ephemeral)
        return {};
    return EncryptionUtils::encrypt(request.serialize(), ephemeral, "dir", "");
}

std::string E2EEncryptionManager::sendMessage(const RequestObject& request, ResponseCallback callback)
{
    Outgoing outgoing;
    outgoing.requestId = request.requestId;
    outgoing.uri = request.request.is_object() && request.request.has_field("uri")
        ? request.request.at("uri").as_string()
        : std::string();
    outgoing.wrapped = request.valid ? encryptRequest(request.request) : std::string();
    outgoing.callback = std::move(callback);
    std::vector<Outgoing> batch;
    batch.push_back(std::move(outgoing));
    return sendMessages(std::move(batch), "unused");
}

std::string E2EEncryptionManager::sendMessages(
    std::vector<Outgoing> requests, const std::string& destination, CompletionCallback completion)
{
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
    }
    const std::string trackingId = front ? front->generateTrackingId() : std::string();
    web::json::value texts = web::json::value::array();
    std::vector<std::string> ids;
    std::vector<ResponseCallback> unwrapped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& request : requests) {
            if (request.wrapped.empty() || !front) {
                TELIQ_LOG(Error, "Unable to send KMS message, encryptedBody is empty.");
                unwrapped.push_back(std::move(request.callback));
                continue;
            }
            texts[texts.size()] = web::json::value::string(request.wrapped);
            ids.push_back(request.requestId);
            TELIQ_LOG(Debug,
                "Storing outbound KMS request. KmsMessage uri: " + request.uri + ". RequestId: " + request.requestId
                    + " TrackingId: " + trackingId);
            mOutstandingRequests[request.requestId] = Waiting{std::move(request.callback), trackingId};
        }
    }
    for (auto& callback : unwrapped) {
        if (callback)
            guarded("KMS callback failed: ",
                [&] { callback(web::json::value::null(), failure(error_codes::unable_to_create_kms_request)); });
    }
    if (ids.empty()) {
        if (completion)
            completion(failure(error_codes::unable_to_create_kms_request));
        return {};
    }
    web::json::value body = web::json::value::object();
    body["kmsMessages"] = texts;
    body["destination"] = web::json::value::string(destination);
    postBatch(body, ids, trackingId, {}, std::move(completion));
    return trackingId;
}

void E2EEncryptionManager::postBatch(const web::json::value& body, const std::vector<std::string>& requestIds,
    const std::string& trackingId, std::function<void()> retry, CompletionCallback completion)
{
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        const auto result = failure(error_codes::unable_to_create_kms_request);
        answerBatchFailure(requestIds, result);
        if (completion)
            completion(result);
        return;
    }
    network::RestRequest request(network::POST, network::Encryption, "kms/messages", body, "kmsMessage", {}, {});
    request.trackingId = trackingId;
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    front->httpRestRequest(request, [weak, requestIds, retry, completion](const network::RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!response.errorHappened()) {
            if (completion)
                completion(teliq::Result());
            return;
        }
        if (response.status() == 401 && retry) {
            // The resend makes new requests; the old entries end here unanswered.
            for (const auto& id : requestIds)
                self->getAndRemoveRequest(id);
            retry();
            return;
        }
        TELIQ_LOG(Error, "KMS batch failed with status " + std::to_string(response.status()));
        auto result = teliq::Result::BuildResult(response);
        self->answerBatchFailure(requestIds, result);
        if (completion)
            completion(result);
    });
}

void E2EEncryptionManager::answerBatchFailure(const std::vector<std::string>& requestIds, const teliq::Result& result)
{
    for (const auto& id : requestIds) {
        auto callback = std::get<0>(getAndRemoveRequest(id));
        if (callback)
            guarded("KMS callback failed: ", [&] { callback(web::json::value::null(), result); });
    }
}

// ---- Readiness gate --------------------------------------------------------

E2EEncryptionManager::Gate E2EEncryptionManager::enqueueIfNotReady(std::function<void(bool)> pending)
{
    bool negotiate = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const bool inProgress = mEphemeralNegotiationInProgress;
        const bool timedOut = checkNegotiationTimedOutLocked();
        bool hasKey = false;
        {
            std::lock_guard<std::mutex> keys(mKeyContainer->mKeysMutex);
            hasKey = mKeyContainer->mEphemeralKey != nullptr;
        }
        const bool queue = (inProgress && !timedOut) || !mEphemeralNegotiationStarted;
        if (!queue && !keyExpiredLocked(false) && hasKey)
            return Gate::Go;
        if (mRequestQueue.size() >= kMaxQueuedRequests) {
            TELIQ_LOG(Warn, "Encryption request queue is full. Refusing the request.");
            return Gate::Refused;
        }
        mRequestQueue.push_back(std::move(pending));
        if (queue) {
            TELIQ_LOG(Debug,
                std::string("Encryption request queued. hasEphemeralKey:") + (hasKey ? "1" : "0")
                    + " ephemeralNegotiationInProgress:" + (inProgress ? "1" : "0")
                    + " ephemeralNegotiationTimedOut:" + (timedOut ? "1" : "0"));
        } else {
            TELIQ_LOG(Debug,
                hasKey ? "Ephemeral key has expired... Renegotiating with the server"
                       : "No Ephemeral key found... Negotiating with the server");
            negotiate = true;
        }
    }
    if (negotiate) {
        TELIQ_LOG(Debug, "Ephemeral key requires a refresh");
        negotiateEphemeralKey(false, 3);
    }
    return Gate::Queued;
}

// ---- Negotiation -----------------------------------------------------------

bool E2EEncryptionManager::checkNegotiationTimedOutLocked()
{
    if (!mEphemeralNegotiationInProgress)
        return false;
    const int64_t elapsed = mClock() - mEphemeralNegotiationStartTime;
    if (elapsed <= kNegotiationTimedOutAfterMs)
        return false;
    TELIQ_LOG(Warn,
        "A previous ephemeral key negotiation has timed out. The negotiation started " + std::to_string(elapsed)
            + "ms ago and has not completed.");
    return true;
}

bool E2EEncryptionManager::checkEphemeralKeyNegotiationTimedOut()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return checkNegotiationTimedOutLocked();
}

bool E2EEncryptionManager::keyExpiredLocked(bool report)
{
    int64_t keyTime = 0;
    {
        std::lock_guard<std::mutex> keys(mKeyContainer->mKeysMutex);
        keyTime = mKeyContainer->mEphemeralKeyTime;
    }
    if (keyTime != 0 && mClock() - keyTime < kKeyLifetimeMs)
        return false;
    if (report && mEphemeralKeyStateChangedCallback)
        mEphemeralKeyStateChangedCallback(failure(error_codes::ephemeral_key_expired));
    return true;
}

bool E2EEncryptionManager::checkEphemeralKeyExpired()
{
    bool expired = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        expired = keyExpiredLocked(false);
    }
    // Told without the lock: the listener may call back into the channel.
    if (expired && mEphemeralKeyStateChangedCallback)
        mEphemeralKeyStateChangedCallback(failure(error_codes::ephemeral_key_expired));
    return expired;
}

void E2EEncryptionManager::negotiateEphemeralKey(bool isRetry, int attempts)
{
    startNegotiation(isRetry, attempts, false);
}

void E2EEncryptionManager::startNegotiation(bool isRetry, int attempts, bool refresh)
{
    std::string abandoned;
    bool expired = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mEphemeralNegotiationInProgress && !isRetry) {
            if (!checkNegotiationTimedOutLocked()) {
                TELIQ_LOG(Debug, "Ephemeral key negotiation already in progress...");
                return;
            }
            abandoned = mEphemeralNegotiationRequestId;
            mEphemeralNegotiationRequestId.clear();
        }
        // A refresh replaces a key that still works; it is not reported as expired.
        if (!refresh) {
            expired = keyExpiredLocked(false);
            if (!expired) {
                TELIQ_LOG(Debug, "Existing ephemeral key is still valid");
                return;
            }
        }
        if (!mHalcynConnected) {
            TELIQ_LOG(Debug, "Client is not connected to halcyn, cannot negotiate ephemeral key");
            return;
        }
        // Decided and marked under one lock: two negotiations never run at once.
        TELIQ_LOG(Debug, "Starting ephemeral key exchange with the KMS");
        mEphemeralNegotiationStarted = true;
        mEphemeralNegotiationInProgress = true;
        mEphemeralNegotiationStartTime = mClock();
    }
    if (expired && mEphemeralKeyStateChangedCallback)
        mEphemeralKeyStateChangedCallback(failure(error_codes::ephemeral_key_expired));
    if (!abandoned.empty()) {
        TELIQ_LOG(Debug, "Removing expired ephemeral negotiation request from request map");
        getAndRemoveRequest(abandoned);
    }
    startNegotiationTimeoutTimer(attempts, isRetry);
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    auto done = [weak, attempts, isRetry](const teliq::Result& result) {
        if (auto self = weak.lock())
            self->handleEphemeralKeyNegotiationResult(result, attempts, isRetry);
    };
    retrieveKMSPublicKey([weak, done, attempts, isRetry](const teliq::Result& result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!succeeded(result)) {
            TELIQ_LOG(Error, "Error generating ephemeral key, unable to retrieve kms public key");
            done(result);
            return;
        }
        self->sendNegotiation(attempts, isRetry, done);
    });
}

void E2EEncryptionManager::retrieveKMSPublicKey(std::function<void(const teliq::Result&)> callback)
{
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        callback(failure(error_codes::invalid_kms_public_key));
        return;
    }
    network::RestRequest request(network::GET, network::Encryption, "kms/" + front->getSelfUserId().toTeliqString(),
        web::json::value::null(), "getKMSPublicKey", {}, {});
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    front->httpRestRequest(request, [weak, callback](const network::RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        if (response.errorHappened()) {
            TELIQ_LOG(Error, "Failed to retrieve the KMS public key... Ephemeral Key negotiation failed.");
            callback(teliq::Result::BuildResult(response));
            return;
        }
        if (response.dataType() != network::RestResponse::DataType::json || !response.json().is_object()) {
            TELIQ_LOG(Error, "Failed to retrieve the KMS public key... Invalid response.");
            callback(failure(error_codes::invalid_kms_response));
            return;
        }
        const auto& json = response.json();
        if (!json.has_field("kmsCluster") || !json.at("kmsCluster").is_string()) {
            TELIQ_LOG(Error, "There was an error parsing the kmsCluster... Ephemeral Key negotiation failed.");
            callback(failure(error_codes::invalid_kms_public_key));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            self->mKmsCluster = json.at("kmsCluster").as_string();
        }
        if (!json.has_field("rsaPublicKey") || !json.at("rsaPublicKey").is_string()) {
            TELIQ_LOG(Error, "There was an error parsing the KMS Public key... Ephemeral Key negotiation failed.");
            callback(failure(error_codes::invalid_kms_public_key));
            return;
        }
        auto key = EncryptionUtils::toJWKPtr(toJWK(json.at("rsaPublicKey").as_string()));
        if (!key || !key.get()) {
            TELIQ_LOG(Error, "There was an error extracting the KMS Public key... Ephemeral Key negotiation failed.");
            callback(failure(error_codes::invalid_kms_public_key));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->mKeyContainer->mKeysMutex);
            self->mKeyContainer->mKmsPublicKey = key;
        }
        callback(teliq::Result());
    });
}

void E2EEncryptionManager::sendNegotiation(int attempts, bool isRetry, std::function<void(const teliq::Result&)> done)
{
    std::string cluster;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        cluster = mKmsCluster;
    }
    auto request = makeRequestObject("create", cluster + "/ecdhe");
    generatePrivateECKey();
    JwkPtr privateKey;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        privateKey = mKeyContainer->mClientPrivateKey;
    }
    TELIQ_ASSERT(privateKey);
    if (privateKey && request.valid) {
        cjose_err err{};
        char* publicJson = cjose_jwk_to_json(privateKey.get(), false, &err);
        if (publicJson != nullptr) {
            try {
                request.request["jwk"] = web::json::value::parse(std::string(publicJson));
            } catch (const std::exception&) {
                request.valid = false;
            }
            std::free(publicJson);
        } else {
            request.valid = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEphemeralNegotiationRequestId = request.requestId;
    }
    if (!request.valid) {
        TELIQ_LOG(Error, "Unable to create a KMS request");
        done(failure(error_codes::unable_to_create_kms_request));
        return;
    }
    const std::string wrapped = encryptEphemeralKeyRequest(request.request);
    if (wrapped.empty()) {
        TELIQ_LOG(Error, "Unable to encrypt request. Ephemeral negotiation failed.");
        TELIQ_LOG(Error, "Unable to send a KMS request");
        done(failure(error_codes::unable_to_create_kms_request));
        return;
    }
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    std::shared_ptr<network::INetworkManager> front;
    try {
        front = mNetworkManager.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        done(failure(error_codes::unable_to_create_kms_request));
        return;
    }
    const std::string trackingId = front->generateTrackingId();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        TELIQ_LOG(Debug,
            "Storing outbound KMS request. KmsMessage uri: " + cluster + "/ecdhe. RequestId: " + request.requestId
                + " TrackingId: " + trackingId);
        mOutstandingRequests[request.requestId]
            = Waiting{[weak, done](const web::json::value& response, const teliq::Result& result) {
                          if (auto self = weak.lock())
                              self->handleEphemeralKeyNegotiationResponse(result, response, done);
                      },
                trackingId};
    }
    web::json::value body = web::json::value::object();
    web::json::value texts = web::json::value::array();
    texts[0] = web::json::value::string(wrapped);
    body["kmsMessages"] = texts;
    body["destination"] = web::json::value::string(cluster);
    // After a 401 the negotiation is made again once, with a new request and key pair.
    std::function<void()> retry;
    if (!isRetry) {
        retry = [weak, attempts] {
            if (auto self = weak.lock())
                self->startNegotiation(true, attempts, true);
        };
    }
    postBatch(body, {request.requestId}, trackingId, retry, {});
}

std::string E2EEncryptionManager::encryptEphemeralKeyRequest(const web::json::value& request)
{
    const std::string content = request.serialize();
    if (content.empty()) {
        TELIQ_LOG(Error, "The ephemeral request cannot be empty...");
        TELIQ_ASSERT(!content.empty());
        return {};
    }
    JwkPtr publicKey;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        publicKey = mKeyContainer->mKmsPublicKey;
    }
    if (!publicKey) {
        TELIQ_ASSERT(publicKey);
        TELIQ_LOG(Error, "Unable to encrypt the ephemeral negotiation, kms public key is null");
        return {};
    }
    cjose_err err{};
    const char* kid = cjose_jwk_get_kid(publicKey.get(), &err);
    if (kid == nullptr) {
        TELIQ_LOG(Error, "Error extracting kid from kms public key...");
        TELIQ_ASSERT(kid);
        return {};
    }
    auto encrypted = EncryptionUtils::encrypt(content, publicKey, "RSA-OAEP", kid);
    if (encrypted.empty()) {
        TELIQ_LOG(Error, "Error encrypting...");
        TELIQ_ASSERT(!encrypted.empty());
    }
    return encrypted;
}

void E2EEncryptionManager::handleEphemeralKeyNegotiationResponse(
    const teliq::Result& result, const web::json::value& response, std::function<void(const teliq::Result&)> done)
{
    if (!succeeded(result)) {
        TELIQ_LOG(Error,
            "There was an error negotiating the ephemeral key. " + std::to_string(result.httpStatusCode) + " "
                + std::to_string(result.errorCode));
        done(result);
        return;
    }
    if (!response.is_object() || !response.has_field("jwk")) {
        TELIQ_LOG(Error, "Invalid response received while negotiating the ephemeral key.");
        done(failure(error_codes::invalid_kms_response));
        return;
    }
    auto peer = EncryptionUtils::toJWKPtr(toJWK(response.at("jwk").serialize()));
    JwkPtr privateKey;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        privateKey = std::move(mKeyContainer->mClientPrivateKey);
        mKeyContainer->mClientPrivateKey.reset();
    }
    if (!peer || !peer.get() || !privateKey) {
        TELIQ_LOG(Error, "Error generating ephemeral key, missing keys");
        done(failure(error_codes::invalid_kms_response));
        return;
    }
    // HKDF-SHA256 over the ECDH secret with an empty salt and empty info, 32
    // bytes: the key service derives the same key with the same empty salt.
    cjose_err err{};
    cjose_jwk_t* derived = cjose_jwk_derive_ecdh_ephemeral_key(privateKey.get(), peer.get(), nullptr, 0, &err);
    auto owned = derived != nullptr ? EncryptionUtils::toJWKPtr(derived) : JwkPtr();
    const bool hasUri = response.has_field("uri") && response.at("uri").is_string();
    if (derived == nullptr || !hasUri) {
        TELIQ_LOG(Error, "Error generating ephemeray key: " + std::to_string(err.code));
        if (err.code != CJOSE_ERR_NONE)
            TELIQ_ASSERT(err.code == CJOSE_ERR_NONE);
        done(failure(error_codes::invalid_kms_response));
        return;
    }
    const std::string uri = response.at("uri").as_string();
    cjose_jwk_set_kid(derived, uri.c_str(), uri.size(), &err);
    TELIQ_LOG(Debug, "Ephemeral key successfully negotiated");
    bool haveUnbound = false;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        mKeyContainer->mEphemeralKey = owned;
        mKeyContainer->mEphemeralKeyTime = mClock();
        haveUnbound = !mKeyContainer->mUnboundKeys.empty();
    }
    if (haveUnbound) {
        done(teliq::Result());
        return;
    }
    // The stock fetch also confirms the key. Its failure does not undo a key
    // that works: the key is reported ready and the fetch is tried again later.
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    topUpUnboundKeys(0, [weak, done](const teliq::Result& topUp) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!succeeded(topUp))
            self->startTopUpRetry(kTopUpAttempts);
        done(teliq::Result());
    });
}

void E2EEncryptionManager::topUpUnboundKeys(int, std::function<void(const teliq::Result&)> done)
{
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    getUnboundKeys(
        [weak, done](const std::vector<KeyPtr>& keys, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!succeeded(result)) {
                TELIQ_LOG(Error, "Ephemeral key successfully negotiated, but there was an error binding keys");
                done(result);
                return;
            }
            if (keys.empty()) {
                TELIQ_LOG(Error, "Ephemeral key successfully negotiated, but there was an error storing unbound keys");
                done(failure(error_codes::invalid_kms_response));
                return;
            }
            {
                std::lock_guard<std::mutex> lock(self->mKeyContainer->mKeysMutex);
                for (const auto& key : keys) {
                    if (self->mKeyContainer->mUnboundKeys.size() >= kMaxUnboundKeys)
                        break;
                    self->mKeyContainer->mUnboundKeys.push_front(key);
                }
            }
            TELIQ_LOG(Debug, "Unbound keys stocked: " + std::to_string(keys.size()));
            done(result);
        },
        kUnboundKeysPerFetch);
}

void E2EEncryptionManager::startTopUpRetry(int attemptsLeft)
{
    if (attemptsLeft <= 0)
        return;
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    auto timer = mTimerManager->createOneShotTimer(kTopUpRetryMs, [weak, attemptsLeft] {
        auto self = weak.lock();
        if (!self)
            return;
        TELIQ_LOG(Debug, "Fetching unbound keys again after a failed fetch");
        self->topUpUnboundKeys(attemptsLeft, [weak, attemptsLeft](const teliq::Result& result) {
            if (auto again = weak.lock(); again && !succeeded(result))
                again->startTopUpRetry(attemptsLeft - 1);
        });
    });
    // The replaced timer is cancelled outside the lock.
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard<std::mutex> lock(mMutex);
    replaced.swap(mTopUpTimer);
    mTopUpTimer = std::move(timer);
}

void E2EEncryptionManager::getUnboundKeys(UnboundKeysCallback callback, int count)
{
    auto request = makeRequestObject("create", "/keys");
    if (!request.valid) {
        TELIQ_LOG(Error, "Unable to create a KMS request");
        callback({}, failure(error_codes::unable_to_create_kms_request));
        return;
    }
    request.request["count"] = web::json::value::number(count);
    sendMessage(request, [callback](const web::json::value& response, const teliq::Result& result) {
        if (!succeeded(result)) {
            callback({}, result);
            return;
        }
        if (!response.has_field("keys")) {
            TELIQ_LOG(Error, "No key info found.");
            callback({}, failure(error_codes::invalid_kms_response));
            return;
        }
        if (!response.at("keys").is_array()) {
            TELIQ_LOG(Error, "No keys is not an array");
            callback({}, failure(error_codes::invalid_kms_response));
            return;
        }
        std::vector<KeyPtr> keys;
        for (const auto& record : response.at("keys").as_array()) {
            if (auto key = EncryptionUtils::toEncryptionKey(record))
                keys.push_back(key);
        }
        callback(keys, result);
    });
}

void E2EEncryptionManager::handleEphemeralKeyNegotiationResult(const teliq::Result& result, int attempts, bool isRetry)
{
    mEphemeralNegotiationInProgress = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEphemeralNegotiationStartTime = 0;
        mEphemeralNegotiationRequestId.clear();
    }
    // Timers first: whoever hears the outcome finds them in place.
    const bool success = succeeded(result);
    if (attempts != 0 && !success) {
        startNegotiationTimeoutTimer(attempts, isRetry);
    } else {
        std::unique_ptr<teliq::TimerImpl> stopped;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            stopped = std::move(mNegotiationTimeoutTimer);
        }
        stopped.reset();
        if (success)
            startRefreshTimer();
    }
    if (mEphemeralKeyStateChangedCallback)
        mEphemeralKeyStateChangedCallback(result);
    serviceRequestQueue(success);
}

void E2EEncryptionManager::startNegotiationTimeoutTimer(int attempts, bool isRetry)
{
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    auto timer = mTimerManager->createTimer(kNegotiationTimeoutMs, 0, [weak, attempts, isRetry] {
        auto self = weak.lock();
        if (!self)
            return;
        if (attempts > 0) {
            if (self->mHalcynConnected) {
                TELIQ_LOG(Debug,
                    "Retrying ephemeral key negotiation. " + std::to_string(attempts - 1) + " remaining attempts");
                self->negotiateEphemeralKey(isRetry, attempts - 1);
            } else {
                TELIQ_LOG(Debug,
                    "Halcyn is disconnected and negotiation timed out. Client will attempt to negotiate ephemeral key "
                    "once halcyn connection is restored.");
                self->handleEphemeralKeyNegotiationResult(failure(error_codes::halcyn_disconnected), 0, isRetry);
            }
        } else {
            TELIQ_LOG(Warn, "Ephemeral negotiation timed out 3 times. No more automatic retries remaining.");
            self->handleEphemeralKeyNegotiationResult(failure(error_codes::no_more_retries), attempts, isRetry);
        }
    });
    // The replaced timer is cancelled outside the lock.
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard<std::mutex> lock(mMutex);
    replaced.swap(mNegotiationTimeoutTimer);
    mNegotiationTimeoutTimer = std::move(timer);
}

void E2EEncryptionManager::startRefreshTimer()
{
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    auto timer = mTimerManager->createTimer(static_cast<uint64_t>(kKeyLifetimeMs), 0, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->mHalcynConnected) {
            TELIQ_LOG(Debug, "Refreshing ephemeral key due to refresh timer");
            self->startNegotiation(false, 3, true);
        } else {
            TELIQ_LOG(Debug,
                "Halcyn is disconnected and ephemeral key has expired, client will attempt to negotiate ephemeral "
                "key once halcyn connection is restored.");
            if (self->mEphemeralKeyStateChangedCallback)
                self->mEphemeralKeyStateChangedCallback(failure(error_codes::halcyn_disconnected));
        }
    });
    // The replaced timer is cancelled outside the lock.
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard<std::mutex> lock(mMutex);
    replaced.swap(mRefreshTimer);
    mRefreshTimer = std::move(timer);
}

void E2EEncryptionManager::connectionLost()
{
    TELIQ_LOG(Debug, "Halcyn connection lost, cancelling existing ephemeral key connection timers");
    mHalcynConnected = false;
    mEphemeralNegotiationInProgress = false;
    std::unique_ptr<teliq::TimerImpl> stopped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEphemeralNegotiationStartTime = 0;
        mEphemeralNegotiationRequestId.clear();
        stopped = std::move(mNegotiationTimeoutTimer);
    }
    stopped.reset();
    serviceRequestQueue(false);
    std::weak_ptr<E2EEncryptionManager> weak = weak_from_this();
    auto timer = mTimerManager->createOneShotTimer(kConnectionLostCancelMs, [weak] {
        if (auto self = weak.lock())
            self->cancelOutstandingRequests();
    });
    // The replaced timer is cancelled outside the lock.
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard<std::mutex> lock(mMutex);
    replaced.swap(mConnectionLostTimer);
    mConnectionLostTimer = std::move(timer);
}

void E2EEncryptionManager::connectionRestored()
{
    TELIQ_LOG(Debug, "Halcyn connection restored");
    std::unique_ptr<teliq::TimerImpl> stopped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        stopped = std::move(mConnectionLostTimer);
    }
    stopped.reset();
    mHalcynConnected = true;
    negotiateEphemeralKey(false, 3);
}

void E2EEncryptionManager::cancelOutstandingRequests()
{
    std::map<std::string, Waiting> cancelled;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        cancelled.swap(mOutstandingRequests);
    }
    TELIQ_LOG(Info, "Cancelling " + std::to_string(cancelled.size()) + " outstanding kms requests");
    for (auto& [id, waiting] : cancelled) {
        if (waiting.callback)
            guarded("KMS callback failed: ", [&] {
                waiting.callback(web::json::value::null(), failure(error_codes::cancelled_halcyn_disconnected));
            });
    }
}

} // namespace encryption
