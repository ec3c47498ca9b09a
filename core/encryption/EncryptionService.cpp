#include "core/encryption/EncryptionService.h"

#include "core/encryption/EncryptionModel.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkEvent.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimedCallback.h"
#include "core/runtime/TimerManager.h"

namespace encryption {

const std::vector<uint64_t> EncryptionService::KEY_REQUEST_RETRY_BACKOFF = {10000, 20000, 30000};
const uint64_t EncryptionService::MAX_REQUEST_RETRIES = EncryptionService::KEY_REQUEST_RETRY_BACKOFF.size();

namespace {

bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

const char* stateName(EncryptionService::RetrievalLifecycle state)
{
    switch (state) {
    case EncryptionService::RetrievalLifecycle::reading_db:
        return "reading_db";
    case EncryptionService::RetrievalLifecycle::holding_queue:
        return "holding_queue";
    case EncryptionService::RetrievalLifecycle::ready_to_request:
        return "ready_to_request";
    case EncryptionService::RetrievalLifecycle::requested:
        return "requested";
    }
    return "";
}

// A caller's exception must not stop the callers after it.
void callAll(const std::vector<IEncryptionService::KeyCallback>& callbacks,
    const std::shared_ptr<model::EncryptionKey>& key, const teliq::Result& result)
{
    for (const auto& callback : callbacks) {
        try {
            callback(key, result);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Key callback failed: ") + e.what());
        }
    }
}

} // namespace

EncryptionService::EncryptionService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
    mTelemetryService = mCoreFramework.get_shared()->getTelemetryService();
}

EncryptionService::~EncryptionService()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.clear();
    mDisallowedKeys.clear();
    mDisallowCounters.clear();
}

std::shared_ptr<ITimerManager> EncryptionService::timerManager()
{
    return mCoreFramework.get_shared()->getTimerManager();
}

int64_t EncryptionService::getNowUTC()
{
    return static_cast<int64_t>(TimeUtils::getNowUTC());
}

std::shared_ptr<IEncryptionAdapter> EncryptionService::createAdapterInstance()
{
    return IEncryptionAdapter::CreateInstance(mNetworkManager, timerManager());
}

// ---- Lifecycle -------------------------------------------------------------

void EncryptionService::initService()
{
    auto core = mCoreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    mAdapter = createAdapterInstance();
    mAdapter->registerCallback(std::static_pointer_cast<IEncryptionAdapterCallback>(shared_from_this()));
    mModel = std::make_shared<model::EncryptionModel>(core->getDataWarehouse(), core->getTimerManager());
}

void EncryptionService::deinitService()
{
    mTelemetryTimer.reset();
}

void EncryptionService::onLoginComplete()
{
    std::weak_ptr<EncryptionService> weak = weak_from_this();
    mTelemetryTimer = timerManager()->createTimer(kTelemetryPeriodMs, kTelemetryPeriodMs, [weak] {
        if (auto self = weak.lock())
            self->sendTelemetryIfRequired();
    });
}

bool EncryptionService::onExit(std::function<void()>)
{
    return true;
}

void EncryptionService::onPowerEventHappened(PowerEvent event)
{
    if (event != PowerWillSleep)
        return;
    mConnected = false;
    mAdapter->connectionLost();
}

void EncryptionService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs)
{
    switch (event) {
    case HalcynConnectionLost:
    case HalcynCertsRejected:
        if (mConnected.exchange(false))
            mAdapter->connectionLost();
        break;
    case HalcynConnectionRestored:
        mConnected = true;
        TELIQ_LOG(Debug, "Halcyn connection established. Checking if ephemeral key refresh is required.");
        mAdapter->connectionRestored();
        processTimedOutRequests();
        serviceHoldingQueue();
        break;
    case HalcynConnecting:
        mConnected = false;
        break;
    default:
        break;
    }
}

// ---- Forwarded operations --------------------------------------------------

void EncryptionService::ping(std::function<void(const teliq::Result&)> callback)
{
    mAdapter->ping(std::move(callback));
}

bool EncryptionService::decryptString(const std::string& encrypted, const KeyPtr& key, std::string& output)
{
    const bool decrypted = mAdapter->decryptString(encrypted, key, output);
    if (!decrypted && key) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFailedDecryptionKeys.insert(key->mKeyUri).second)
            ++mTelemetryData.decryptionFailures;
    }
    return decrypted;
}

std::string EncryptionService::encryptString(const std::string& text, const KeyPtr& key)
{
    return mAdapter->encryptString(text, key);
}

std::shared_ptr<IContentDecrypter> EncryptionService::createContentDecrypter(
    const std::string& encryptedScr, const KeyPtr& key)
{
    return mAdapter->createContentDecrypter(encryptedScr, key);
}

std::shared_ptr<IContentEncrypter> EncryptionService::createContentEncrypter(const KeyPtr& key)
{
    return mAdapter->createContentEncrypter(key);
}

void EncryptionService::createResource(const std::vector<std::string>& userIds, KmsMessageCallback callback)
{
    mAdapter->createResource(userIds, std::move(callback));
}

void EncryptionService::rotateKey(const std::string& resourceUri, KmsMessageCallback callback)
{
    mAdapter->rotateKey(resourceUri, std::move(callback));
}

void EncryptionService::createResourceOnKms(const std::vector<std::string>& userIds, KeyCallback callback)
{
    // The adapter's callback type differs from the interface's: adapt it.
    mAdapter->createResourceOnKms(userIds, [callback = std::move(callback)](const KeyPtr& key, const teliq::Result& r) {
        if (callback)
            callback(key, r);
    });
}

void EncryptionService::createAuthorisation(
    const std::string& resourceUri, const std::vector<std::string>& userIds, AuthorisationCallback callback)
{
    mAdapter->createAuthorisation(resourceUri, userIds, std::move(callback));
}

void EncryptionService::deleteAuthorisation(
    const std::string& resourceUri, const std::string& authorisationId, AuthorisationCallback callback)
{
    mAdapter->deleteAuthorisation(resourceUri, authorisationId, std::move(callback));
}

void EncryptionService::sendKmsMessage(const std::string& message, AuthorisationCallback callback)
{
    mAdapter->sendKmsMessage(message, std::move(callback));
}

void EncryptionService::bindKey(
    const std::string& resourceUri, const KeyPtr& key, IEncryptionAdapter::MessageCallback callback)
{
    mAdapter->bindKey(resourceUri, key, std::move(callback));
}

void EncryptionService::getUnboundKey(IEncryptionAdapter::KeyCallback callback)
{
    mAdapter->getUnboundKey(std::move(callback));
}

std::string EncryptionService::decryptKmsMessage(const std::string& message)
{
    return mAdapter->decryptKmsMessage(message);
}

void EncryptionService::loadEncryptionTokensFromPersistency()
{
    mModel->loadTokensFromPersistency();
}

// ---- Adapter notifications -------------------------------------------------

void EncryptionService::onEphemeralKeyStateChanged(const teliq::Result& result)
{
    mEphemeralKeyReady = !result.errorHappened() && result.errorCode == 0;
    if (mEphemeralKeyReady) {
        processTimedOutRequests();
        serviceHoldingQueue();
    }
}

void EncryptionService::onKeyBound(const KeyPtr& key)
{
    if (key)
        mModel->storeToken(key->mKeyUri, key);
}

void EncryptionService::onKeyDisallowed(const std::string& keyUri)
{
    if (keyUri.empty())
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (++mDisallowCounters[keyUri] >= kDisallowThreshold) {
        mDisallowedKeys.insert(keyUri);
        ++mTelemetryData.disallowedKeys;
    }
}

bool EncryptionService::isEncryptionTokenInMemory(const std::string& keyUri)
{
    return mModel->getTokenFromMemory(keyUri) != nullptr;
}

bool EncryptionService::isEncryptionTokenDisallowed(const std::string& keyUri)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDisallowCounters.count(keyUri) > 0;
}

void EncryptionService::removeFromDisallowed(const std::vector<std::string>& keyUris)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& uri : keyUris) {
        if (uri.empty())
            continue;
        mDisallowCounters.erase(uri);
        // Lifted for good: the key may be asked for again.
        mDisallowedKeys.erase(uri);
    }
}

size_t EncryptionService::numberOfRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests.size();
}

// ---- Pipeline front --------------------------------------------------------

void EncryptionService::getEncryptionToken(
    const std::string& keyUri, KeyCallback callback, const std::string& requesterId)
{
    KeyCallback wrapper = [callback](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
        if (succeeded(result))
            TELIQ_ASSERT_MSG(key != nullptr, "Expected a non-null token in success case");
        if (callback)
            callback(std::move(key), result);
    };
    if (auto key = mModel->getTokenFromMemory(keyUri)) {
        wrapper(key, teliq::Result());
        if (processTimedOutRequests())
            serviceHoldingQueue();
        return;
    }
    TELIQ_LOG(Debug, "getEncryptionToken for: " + keyUri + " is not in memory, checking database");
    const bool timedOut = processTimedOutRequests();
    bool readStore = false;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mDisallowedKeys.count(keyUri) > 0) {
            refused = true;
        } else if (auto it = mRequests.find(keyUri); it != mRequests.end()) {
            // Combined: this caller gets the result of the retrieval under way.
            it->second->callbacks.push_back(wrapper);
        } else {
            auto context = std::make_shared<RequestContext>();
            context->requesterId = requesterId;
            context->callbacks.push_back(wrapper);
            context->state = RetrievalLifecycle::reading_db;
            mRequests.emplace(keyUri, context);
            readStore = true;
        }
    }
    if (refused) {
        TELIQ_LOG(Debug, "A previous request for " + keyUri + " was disallowed. Ignoring the request.");
        wrapper(nullptr, teliq::Result::FailedResult(error_codes::key_disallowed, "", ""));
    } else if (readStore) {
        fetchTokenFromModel(keyUri, getNowUTC());
    }
    if (timedOut)
        serviceHoldingQueue();
}

void EncryptionService::fetchTokenFromModel(const std::string& keyUri, int64_t started)
{
    std::weak_ptr<EncryptionService> weak = weak_from_this();
    mModel->getToken(keyUri, [weak, keyUri, started](const KeyPtr& key, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<KeyCallback> callbacks;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            auto it = self->mRequests.find(keyUri);
            if (it != self->mRequests.end()) {
                known = true;
                callbacks = it->second->callbacks;
                self->mTelemetryData.dbReadWait.add(static_cast<double>(self->getNowUTC() - started));
                if (succeeded(result))
                    self->mRequests.erase(it);
            }
        }
        if (!known)
            TELIQ_LOG(Debug,
                "Unknown key request read from database : " + keyUri
                    + ". The request may have already returned a result.");
        if (succeeded(result)) {
            callAll(callbacks, key, result);
            return;
        }
        Batch batch;
        bool negotiateNow = false;
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            auto it = self->mRequests.find(keyUri);
            if (it == self->mRequests.end())
                return;
            auto& context = it->second;
            if (context->state != RetrievalLifecycle::reading_db) {
                TELIQ_ASSERT_MSG(context->state == RetrievalLifecycle::reading_db, "Expected state to be reading_db");
                return;
            }
            ++self->mTelemetryData.keyRequests;
            if (self->mInFlightKeys.size() > kHoldingLimit || !self->isReady()) {
                context->heldSince = self->getNowUTC();
                context->state = RetrievalLifecycle::holding_queue;
                negotiateNow = !self->isReady() && self->mConnected;
            } else {
                context->state = RetrievalLifecycle::ready_to_request;
                batch.emplace(keyUri, context);
            }
        }
        if (!batch.empty())
            self->fetchEncryptionTokensFromServer(batch);
        else if (negotiateNow)
            self->negotiate();
    });
}

void EncryptionService::negotiate()
{
    if (mAdapter)
        mAdapter->negotiateEphemeralKey();
}

void EncryptionService::serviceHoldingQueue()
{
    Batch batch;
    bool negotiateNow = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mOutstandingServerRequests >= kOutstandingLimit) {
            TELIQ_LOG(Debug, "Max number of concurrent requests exceeded.");
            return;
        }
        if (isReady()) {
            TELIQ_LOG(Debug, std::to_string(mRequests.size()) + " items in the server request holding queue.");
            const int64_t now = getNowUTC();
            for (auto& [uri, context] : mRequests) {
                if (batch.size() >= kBatchLimit)
                    break;
                if (context->state != RetrievalLifecycle::holding_queue)
                    continue;
                mTelemetryData.holdingQueueWait.add(static_cast<double>(now - context->heldSince));
                context->state = RetrievalLifecycle::ready_to_request;
                batch.emplace(uri, context);
            }
        } else if (mConnected) {
            // Asked for after the lock is released: the adapter may call back into the service.
            negotiateNow = true;
        } else {
            TELIQ_LOG(Debug, "Currently not connected to halcyn or kms, cannot service work queue.");
        }
    }
    if (!batch.empty())
        fetchEncryptionTokensFromServer(batch);
    else if (negotiateNow)
        negotiate();
}

// ---- Server retrieval ------------------------------------------------------

uint64_t EncryptionService::getTimeoutForRetry(uint64_t retrieval)
{
    const bool withinRange = retrieval < MAX_REQUEST_RETRIES;
    TELIQ_ASSERT_MSG(withinRange, "Number of retries: " + std::to_string(retrieval));
    return withinRange ? KEY_REQUEST_RETRY_BACKOFF[retrieval] : KEY_REQUEST_RETRY_BACKOFF.back();
}

void EncryptionService::fetchEncryptionTokensFromServer(const Batch& batch)
{
    auto self = shared_from_this();
    const int64_t started = getNowUTC();
    std::weak_ptr<EncryptionService> weak = self;
    teliq::handle<ITimerManager> timers(timerManager());
    std::vector<std::pair<std::string, IEncryptionAdapter::TokenCallback>> requests;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& [uri, context] : batch) {
            const uint64_t n = context ? context->retrievals.size() : 1;
            const uint64_t timeout = getTimeoutForRetry(n);
            auto reply = [weak, uri](const KeyPtr& key, KeyRequestDetails details, const teliq::Result& result) {
                if (auto service = weak.lock())
                    service->handleKeyRetrieval(uri, key, details, result);
            };
            auto onTimeout = [weak] {
                if (auto service = weak.lock()) {
                    service->processTimedOutRequests();
                    service->serviceHoldingQueue();
                }
            };
            IEncryptionAdapter::TokenCallback timed = teliq::timed_callback::make_instance(
                timers, std::chrono::milliseconds(timeout), reply, onTimeout, false);
            requests.emplace_back(uri, std::move(timed));
            mInFlightKeys.insert(uri);
            // Recorded before sending: the key may arrive before the request's ids are known.
            if (context)
                context->retrievals.push_back({std::string(), std::string(), started});
        }
        mTelemetryData.totalKeyRequests += batch.size();
    }
    ++mOutstandingServerRequests;
    const auto details = mAdapter->getEncryptionTokens(requests, [weak, started](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        const uint64_t outstanding = --service->mOutstandingServerRequests;
        const int64_t elapsed = service->getNowUTC() - started;
        TELIQ_LOG(Debug,
            "Synchronous request returned in " + std::to_string(elapsed)
                + "ms, outstanding requests: " + std::to_string(outstanding));
        service->processTimedOutRequests();
        service->serviceHoldingQueue();
        std::lock_guard<std::mutex> lock(service->mMutex);
        if (succeeded(result))
            service->mTelemetryData.successesSync.add(static_cast<double>(elapsed));
        else
            service->mTelemetryData.failuresSync.add(static_cast<double>(elapsed));
    });
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& d : details) {
        auto known = batch.find(d.keyUri);
        TELIQ_ASSERT(known != batch.end());
        if (known == batch.end())
            continue;
        TELIQ_LOG(Debug, "Storing request context: " + d.requestId + " " + d.extra + " " + d.keyUri);
        if (!known->second) {
            TELIQ_LOG(Error, "Unknown context: " + d.keyUri);
            continue;
        }
        auto& retrievals = known->second->retrievals;
        if (!retrievals.empty() && retrievals.back().requestId.empty() && retrievals.back().requestTime == started) {
            retrievals.back().requestId = d.requestId;
            retrievals.back().extra = d.extra;
        } else {
            retrievals.push_back({d.requestId, d.extra, started});
        }
        // The key may already have arrived and its request been closed.
        auto existingRequest = mRequests.find(d.keyUri);
        if (existingRequest != mRequests.end() && existingRequest->second == known->second)
            existingRequest->second->state = RetrievalLifecycle::requested;
        else
            TELIQ_LOG(Debug, "Key request already answered: " + d.keyUri);
    }
}

void EncryptionService::handleKeyRetrieval(
    const std::string& keyUri, const KeyPtr& key, const KeyRequestDetails& details, const teliq::Result& result)
{
    const bool success = succeeded(result);
    TELIQ_LOG(Debug,
        "handleKeyRetrieval key: " + keyUri + " received: " + (success ? "true" : "false") + " " + details.requestId
            + " statusCode: " + std::to_string(result.httpStatusCode));
    if (success && key)
        mModel->storeToken(keyUri, key);
    std::vector<KeyCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mInFlightKeys.erase(keyUri);
        auto it = mRequests.find(keyUri);
        if (it == mRequests.end()) {
            TELIQ_LOG(Warn, "Unknown key: " + keyUri + " unable to call back");
            ++mTelemetryData.unknownKeyResponses;
        } else {
            auto& context = *it->second;
            if (context.retrievals.empty()) {
                TELIQ_LOG(Warn, "No retrievals for this request.");
            } else {
                const RetrievalAttempt* picked = nullptr;
                for (const auto& attempt : context.retrievals) {
                    if (attempt.requestId == details.requestId) {
                        picked = &attempt;
                        break;
                    }
                }
                const int64_t elapsed
                    = getNowUTC() - (picked ? picked->requestTime : context.retrievals.back().requestTime);
                if (success) {
                    if (context.retrievals.size() > 1)
                        mTelemetryData.retries.add(static_cast<double>(context.retrievals.size() - 1));
                    mTelemetryData.successesAsync.add(static_cast<double>(elapsed));
                } else if (!picked) {
                    mTelemetryData.failuresAsync.add(static_cast<double>(elapsed));
                } else {
                    mTelemetryData.failuresAsync.add(static_cast<double>(elapsed),
                        std::to_string(result.httpStatusCode) + "," + picked->requestId + "," + picked->extra + ","
                            + error_codes::toString(result.errorCode) + "," + keyUri + "," + context.requesterId);
                }
            }
            callbacks = context.callbacks;
            mRequests.erase(it);
        }
    }
    processTimedOutRequests();
    serviceHoldingQueue();
    callAll(callbacks, key, result);
}

bool EncryptionService::isTimedOutLocked(const RequestContext& context, int64_t now)
{
    const uint64_t n = context.retrievals.size();
    if (n > MAX_REQUEST_RETRIES)
        return true;
    if (n == 0)
        return false;
    return now - context.retrievals.back().requestTime >= static_cast<int64_t>(getTimeoutForRetry(n - 1));
}

bool EncryptionService::processTimedOutRequests()
{
    const bool connected = mConnected;
    const bool keyReady = mEphemeralKeyReady;
    const bool ready = connected && keyReady;
    const int64_t now = getNowUTC();
    Batch retry;
    std::vector<std::vector<KeyCallback>> failed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mRequests.begin(); it != mRequests.end();) {
            auto& context = *it->second;
            const uint64_t n = context.retrievals.size();
            if (context.state != RetrievalLifecycle::requested || !isTimedOutLocked(context, now)) {
                ++it;
                continue;
            }
            if (n < MAX_REQUEST_RETRIES) {
                if (ready) {
                    context.state = RetrievalLifecycle::ready_to_request;
                    retry.emplace(it->first, it->second);
                    TELIQ_LOG(Warn,
                        "Re-attempting to retrieve key: " + it->first + ". Retry number: " + std::to_string(n) + "/"
                            + std::to_string(MAX_REQUEST_RETRIES));
                }
                ++it;
                continue;
            }
            TELIQ_LOG(Error,
                "Request to retrieve key: " + it->first + " has failed after " + std::to_string(n) + " retries.");
            failed.push_back(context.callbacks);
            mInFlightKeys.erase(it->first);
            std::string value;
            for (const auto& attempt : context.retrievals) {
                if (!value.empty())
                    value += ";";
                value += attempt.requestId + "," + attempt.extra + "," + (connected ? "1" : "0") + ","
                    + (keyReady ? "1" : "0");
            }
            mTelemetryData.failuresTimeout.add(static_cast<double>(now - context.retrievals.back().requestTime), value);
            it = mRequests.erase(it);
        }
    }
    if (!retry.empty())
        fetchEncryptionTokensFromServer(retry);
    for (const auto& callbacks : failed)
        callAll(callbacks, nullptr, teliq::Result::FailedResult(error_codes::key_retrieval_timeout, "", ""));
    return !failed.empty();
}

// ---- Telemetry and diagnostics ---------------------------------------------

TelemetryData EncryptionService::getTelemetryData()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTelemetryData;
}

void EncryptionService::sendTelemetryIfRequired()
{
    std::shared_ptr<ITelemetryService> telemetry;
    try {
        telemetry = mTelemetryService.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        return;
    }
    auto node = telemetry->createEmptyNode();
    TelemetryData window;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mTelemetryData.empty()) {
            TELIQ_LOG(Debug, "There has been no encryption activity since the last encryption telemetry window.");
            return;
        }
        window = std::move(mTelemetryData);
        mTelemetryData = TelemetryData();
    }
    TELIQ_LOG(Debug, "Uploading periodic encryption telemetry.");
    if (!node)
        return;
    node->attachJson(TELEMETRY_RECORD_NAME, window.toString());
    telemetry->sendEvent(
        node, TELEMETRY_RECORD_NAME, static_cast<model::TelemetryMetricCategory>(0), false, true, true, false);
}

void EncryptionService::onApplicationDiagnosticsRequired()
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int64_t now = getNowUTC();
    for (const auto& [uri, context] : mRequests) {
        TELIQ_LOG(Debug,
            "Outstanding request: " + uri + ", state: " + stateName(context->state)
                + ", isTimedOut:" + (isTimedOutLocked(*context, now) ? "1" : "0"));
    }
    for (const auto& uri : mDisallowedKeys) {
        TELIQ_LOG(Debug,
            "Requested: " + uri + " " + std::to_string(kDisallowThreshold)
                + " times, each time the server returned 40X. Client will not request this key for the rest of the "
                  "client session.");
    }
}

} // namespace encryption
