#include "core/encryption/EncryptionAdapter.h"

#include "core/encryption/ContentCiphers.h"
#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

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

web::json::value textArray(const std::vector<std::string>& texts)
{
    web::json::value array = web::json::value::array();
    for (size_t i = 0; i < texts.size(); ++i)
        array[i] = web::json::value::string(texts[i]);
    return array;
}

std::string percentEncode(const std::string& text, const char* keep)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~", c) || (c != 0 && std::strchr(keep, c))) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof(buffer), "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

} // namespace

std::string escapePath(const std::string& text)
{
    return percentEncode(text, "/:@!$&'()*+,;=");
}

std::string escapeQueryValue(const std::string& text)
{
    return percentEncode(text, "");
}

EncryptionAdapter::EncryptionAdapter(
    teliq::handle<network::INetworkManager> networkManager, std::shared_ptr<ITimerManager> timerManager)
    : mNetworkManager(std::move(networkManager))
    , mTimerManager(std::move(timerManager))
    , mKeyContainer(std::make_shared<KeyContainer>())
{
}

EncryptionAdapter::~EncryptionAdapter() = default;

void EncryptionAdapter::init()
{
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    auto stateCallback = [weak](const teliq::Result& result) {
        if (auto self = weak.lock())
            self->fireNotification([&](const auto& listener) { listener->onEphemeralKeyStateChanged(result); });
    };
    mEncryptionManager = createEncryptionManager(stateCallback);
    auto front = mNetworkManager.get_shared();
    front->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(mEncryptionManager), {"encryption"});
}

std::shared_ptr<E2EEncryptionManager> EncryptionAdapter::createEncryptionManager(
    const E2EEncryptionManager::StateCallback& stateCallback)
{
    return std::make_shared<E2EEncryptionManager>(mKeyContainer, mNetworkManager, mTimerManager, stateCallback);
}

bool EncryptionAdapter::enqueueIfNotReady(
    const std::function<void()>& operation, const std::function<void()>& onNotReady)
{
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    auto pending = [weak, operation, onNotReady](bool ready) {
        if (weak.expired())
            return;
        if (ready)
            operation();
        else if (onNotReady)
            onNotReady();
    };
    switch (mEncryptionManager->enqueueIfNotReady(pending)) {
    case E2EEncryptionManager::Gate::Go:
        return true;
    case E2EEncryptionManager::Gate::Refused:
        if (onNotReady)
            onNotReady();
        return false;
    case E2EEncryptionManager::Gate::Queued:
        break;
    }
    return false;
}

void EncryptionAdapter::negotiateEphemeralKey()
{
    mEncryptionManager->negotiateEphemeralKey(false, 3);
}

std::vector<KeyRequestDetails> EncryptionAdapter::getEncryptionTokens(
    const std::vector<std::pair<std::string, TokenCallback>>& keys, ResultCallback completion)
{
    if (keys.empty()) {
        TELIQ_LOG(Error, "keys are empty");
        return {};
    }
    TELIQ_LOG(Debug, "Retrieving " + std::to_string(keys.size()) + " encryption tokens");
    auto self = shared_from_this();
    const bool ready = enqueueIfNotReady([self, keys, completion] { self->getEncryptionTokens(keys, completion); },
        [keys, completion] {
            if (completion)
                completion(failure(error_codes::ephemeral_queue_failure));
            for (const auto& [uri, callback] : keys) {
                if (callback)
                    callback(nullptr, KeyRequestDetails(), failure(error_codes::ephemeral_queue_failure));
            }
        });
    if (!ready)
        return {};
    std::vector<KeyRequestDetails> details;
    std::vector<E2EEncryptionManager::Outgoing> batch;
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    for (const auto& [uri, callback] : keys) {
        if (!callback) {
            TELIQ_LOG(Error, "null callback func, ignoring");
            continue;
        }
        if (uri.empty()) {
            TELIQ_LOG(Error, "empty keyUri, skiping");
            callback(nullptr, KeyRequestDetails(), failure(error_codes::invalid_input));
            continue;
        }
        auto request = mEncryptionManager->makeRequestObject("retrieve", uri);
        if (!request.valid) {
            TELIQ_LOG(Error, "Unable to create a KMS request");
            callback(nullptr, KeyRequestDetails(), failure(error_codes::unable_to_create_kms_request));
            continue;
        }
        KeyRequestDetails record{uri, request.requestId, ""};
        details.push_back(record);
        E2EEncryptionManager::Outgoing outgoing;
        outgoing.requestId = request.requestId;
        outgoing.uri = uri;
        outgoing.wrapped = mEncryptionManager->encryptRequest(request.request);
        outgoing.callback = [weak, callback, record](const web::json::value& response, const teliq::Result& result) {
            auto adapter = weak.lock();
            if (!adapter)
                return;
            if (!succeeded(result)) {
                TELIQ_LOG(Error, "There was an error retrieving the key. " + std::to_string(result.httpStatusCode));
                if (result.httpStatusCode == 403 || result.httpStatusCode == 404) {
                    adapter->fireNotification([&](const auto& listener) { listener->onKeyDisallowed(record.keyUri); });
                }
                callback(nullptr, record, result);
                return;
            }
            if (!response.has_field("key")) {
                TELIQ_LOG(Error, "No key info found.");
                callback(nullptr, record, failure(error_codes::invalid_kms_response));
                return;
            }
            auto key = EncryptionUtils::toEncryptionKey(response.at("key"));
            if (!key)
                callback(nullptr, record, failure(error_codes::invalid_kms_response));
            else
                callback(key, record, teliq::Result());
        };
        batch.push_back(std::move(outgoing));
    }
    if (batch.empty())
        return details;
    mEncryptionManager->sendMessages(std::move(batch), "unused", completion);
    return details;
}

void EncryptionAdapter::getUnboundKey(KeyCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "No callback func");
        return;
    }
    KeyPtr buffered;
    while ((buffered = mKeyContainer->getUnboundKey())) {
        const int64_t expiry = buffered->mExpiryTime;
        if (expiry <= 0 || expiry - mEncryptionManager->now() >= kUnboundKeyMinimumLifeMs)
            break;
        TELIQ_LOG(Debug, "Unbound key has expired, discarding...");
    }
    if (buffered) {
        callback(buffered, teliq::Result());
        // One key out, one key in: the stock keeps its size.
        std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
        auto replace = [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->mEncryptionManager->getUnboundKeys(
                [weak](const std::vector<KeyPtr>& keys, const teliq::Result& result) {
                    auto adapter = weak.lock();
                    if (!adapter)
                        return;
                    if (!succeeded(result)) {
                        TELIQ_LOG(Error, "Failed to retrieve an unbound key");
                        return;
                    }
                    std::lock_guard<std::mutex> lock(adapter->mKeyContainer->mKeysMutex);
                    for (const auto& key : keys) {
                        if (adapter->mKeyContainer->mUnboundKeys.size() >= E2EEncryptionManager::kMaxUnboundKeys)
                            break;
                        adapter->mKeyContainer->mUnboundKeys.push_front(key);
                    }
                },
                1);
        };
        if (enqueueIfNotReady(replace, {}))
            replace();
        return;
    }
    auto self = shared_from_this();
    if (!enqueueIfNotReady([self, callback] { self->getUnboundKey(callback); },
            [callback] { callback(nullptr, failure(error_codes::ephemeral_queue_failure)); }))
        return;
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    mEncryptionManager->getUnboundKeys(
        [weak, callback](const std::vector<KeyPtr>& keys, const teliq::Result& result) {
            auto adapter = weak.lock();
            if (!adapter)
                return;
            if (!succeeded(result) || keys.empty()) {
                callback(nullptr, succeeded(result) ? failure(error_codes::failed_to_retrieve_unbound_key) : result);
                return;
            }
            // The first key answers this caller; the rest stock the bounded buffer.
            {
                std::lock_guard<std::mutex> lock(adapter->mKeyContainer->mKeysMutex);
                for (size_t i = 1; i < keys.size(); ++i) {
                    if (adapter->mKeyContainer->mUnboundKeys.size() >= E2EEncryptionManager::kMaxUnboundKeys)
                        break;
                    adapter->mKeyContainer->mUnboundKeys.push_front(keys[i]);
                }
            }
            callback(keys.front(), teliq::Result());
        },
        E2EEncryptionManager::kUnboundKeysPerFetch);
}

std::string EncryptionAdapter::wrapForCaller(const E2EEncryptionManager::RequestObject& request, int32_t& errorCode)
{
    if (!request.valid) {
        TELIQ_LOG(Error, "Unable to create a KMS request");
        errorCode = error_codes::unable_to_create_kms_request;
        return {};
    }
    auto wrapped = mEncryptionManager->encryptRequest(request.request);
    if (wrapped.empty())
        errorCode = error_codes::unable_to_create_kms_request;
    return wrapped;
}

void EncryptionAdapter::createResource(const std::vector<std::string>& userIds, MessageKeyCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    auto strong = shared_from_this();
    if (!enqueueIfNotReady([strong, userIds, callback] { strong->createResource(userIds, callback); },
            [callback] { callback("", nullptr, failure(error_codes::ephemeral_queue_failure)); }))
        return;
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    getUnboundKey([weak, userIds, callback](const KeyPtr& key, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!key) {
            callback("", nullptr, succeeded(result) ? failure(error_codes::failed_to_retrieve_unbound_key) : result);
            return;
        }
        auto request = self->mEncryptionManager->makeRequestObject("create", "/resources");
        if (request.valid) {
            request.request["keyUris"] = textArray({key->mKeyUri});
            request.request["userIds"] = textArray(userIds);
        }
        int32_t code = 0;
        auto message = self->wrapForCaller(request, code);
        if (message.empty()) {
            callback("", nullptr, failure(code));
            return;
        }
        self->fireNotification([&](const auto& listener) { listener->onKeyBound(key); });
        callback(message, key, teliq::Result());
    });
}

void EncryptionAdapter::createResourceOnKms(const std::vector<std::string>& userIds, KeyCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    getUnboundKey([weak, userIds, callback](const KeyPtr& key, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!key) {
            callback(nullptr, succeeded(result) ? failure(error_codes::failed_to_retrieve_unbound_key) : result);
            return;
        }
        auto request = self->mEncryptionManager->makeRequestObject("create", "/resources");
        if (!request.valid) {
            TELIQ_LOG(Error, "Unable to create a KMS request");
            callback(nullptr, failure(error_codes::unable_to_create_kms_request));
            return;
        }
        request.request["keyUris"] = textArray({key->mKeyUri});
        request.request["userIds"] = textArray(userIds);
        self->mEncryptionManager->sendMessage(
            request, [weak, key, callback](const web::json::value& response, const teliq::Result& answer) {
                auto adapter = weak.lock();
                if (!adapter)
                    return;
                if (!succeeded(answer)) {
                    callback(nullptr, answer);
                    return;
                }
                if (!response.has_field("resource") || !response.at("resource").is_object()
                    || !response.at("resource").has_field("uri")) {
                    TELIQ_LOG(Error, "Invalid response while creating resource on the KMS.");
                    callback(nullptr, failure(error_codes::invalid_kms_response));
                    return;
                }
                adapter->fireNotification([&](const auto& listener) { listener->onKeyBound(key); });
                callback(key, teliq::Result());
            });
    });
}

void EncryptionAdapter::createAuthorisation(
    const std::string& resourceUri, const std::vector<std::string>& userIds, MessageCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    if (resourceUri.empty()) {
        TELIQ_LOG(Error, "resourceUri is empty");
        callback("", failure(error_codes::invalid_input));
        return;
    }
    auto self = shared_from_this();
    if (!enqueueIfNotReady(
            [self, resourceUri, userIds, callback] { self->createAuthorisation(resourceUri, userIds, callback); },
            [callback] { callback("", failure(error_codes::ephemeral_queue_failure)); }))
        return;
    auto request = mEncryptionManager->makeRequestObject("create", "/authorizations");
    if (request.valid) {
        request.request["userIds"] = textArray(userIds);
        request.request["resourceUri"] = web::json::value::string(escapePath(resourceUri));
    }
    int32_t code = 0;
    auto message = wrapForCaller(request, code);
    callback(message, message.empty() ? failure(code) : teliq::Result());
}

void EncryptionAdapter::deleteAuthorisation(
    const std::string& resourceUri, const std::string& authorisationId, MessageCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    if (resourceUri.empty() || authorisationId.empty()) {
        TELIQ_LOG(Error, resourceUri.empty() ? "resourceUri is empty" : "id is empty");
        callback("", failure(error_codes::invalid_input));
        return;
    }
    auto self = shared_from_this();
    if (!enqueueIfNotReady([self, resourceUri, authorisationId,
                               callback] { self->deleteAuthorisation(resourceUri, authorisationId, callback); },
            [callback] { callback("", failure(error_codes::ephemeral_queue_failure)); }))
        return;
    // Both come from outside: neither may add a path segment or a query parameter.
    const std::string uri = escapePath(resourceUri) + "/authorizations?authId=" + escapeQueryValue(authorisationId);
    auto request = mEncryptionManager->makeRequestObject("delete", uri);
    int32_t code = 0;
    auto message = wrapForCaller(request, code);
    callback(message, message.empty() ? failure(code) : teliq::Result());
}

void EncryptionAdapter::sendKmsMessage(const std::string& message, MessageCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    if (message.empty()) {
        TELIQ_LOG(Error, "kmsMessage is empty");
        callback("", failure(error_codes::invalid_input));
        return;
    }
    auto self = shared_from_this();
    if (!enqueueIfNotReady([self, message, callback] { self->sendKmsMessage(message, callback); },
            [callback] { callback("", failure(error_codes::ephemeral_queue_failure)); }))
        return;
    // The answer is matched by the request id inside the message; a message
    // wrapped under an earlier ephemeral key no longer opens and is not sent.
    E2EEncryptionManager::Outgoing outgoing;
    try {
        const auto request = web::json::value::parse(decryptKmsMessage(message));
        outgoing.requestId = request.at("requestId").as_string();
        outgoing.uri = request.at("uri").as_string();
    } catch (const std::exception&) {
        TELIQ_LOG(Error, "Unable to read the KMS message to send");
        callback("", failure(error_codes::unable_to_create_kms_request));
        return;
    }
    outgoing.wrapped = message;
    // Answered once: by the key service, the failed post, or the time-out,
    // whichever takes the waiting entry first.
    auto timer = std::make_shared<std::atomic<uint64_t>>(0);
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    outgoing.callback = [weak, callback, timer](const web::json::value& response, const teliq::Result& result) {
        auto adapter = weak.lock();
        if (!adapter)
            return;
        if (const uint64_t id = timer->exchange(0))
            adapter->mTimerManager->destroy(id);
        if (!succeeded(result)) {
            TELIQ_LOG(Error,
                "KMS refused or did not get the message: " + std::to_string(result.httpStatusCode) + " "
                    + error_codes::toString(result.errorCode));
            callback("", result);
            return;
        }
        callback(response.serialize(), teliq::Result());
    };
    const std::string requestId = outgoing.requestId;
    if (mTimerManager) {
        // Started before the post, so that an answer always finds it to stop.
        *timer = mTimerManager->create(kAnswerTimeoutMs, 0, [weak, requestId] {
            auto adapter = weak.lock();
            if (!adapter)
                return;
            auto waiting = std::get<0>(adapter->mEncryptionManager->getAndRemoveRequest(requestId));
            if (!waiting)
                return;
            TELIQ_LOG(Error, "No KMS answer in time for: " + requestId);
            waiting(web::json::value::null(), failure(error_codes::key_retrieval_timeout));
        });
    }
    std::vector<E2EEncryptionManager::Outgoing> batch;
    batch.push_back(std::move(outgoing));
    mEncryptionManager->sendMessages(std::move(batch), "unused");
}

void EncryptionAdapter::rotateKey(const std::string& resourceUri, MessageKeyCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    if (resourceUri.empty()) {
        TELIQ_LOG(Error, "resourceUri is empty");
        callback("", nullptr, failure(error_codes::invalid_input));
        return;
    }
    auto strong = shared_from_this();
    if (!enqueueIfNotReady([strong, resourceUri, callback] { strong->rotateKey(resourceUri, callback); },
            [callback] { callback("", nullptr, failure(error_codes::ephemeral_queue_failure)); }))
        return;
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    getUnboundKey([weak, resourceUri, callback](const KeyPtr& key, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!key) {
            callback("", nullptr, succeeded(result) ? failure(error_codes::failed_to_retrieve_unbound_key) : result);
            return;
        }
        self->bindKeyNow(resourceUri, key, [callback, key](const std::string& message, const teliq::Result& bound) {
            callback(message, message.empty() ? nullptr : key, bound);
        });
    });
}

void EncryptionAdapter::bindKey(const std::string& resourceUri, const KeyPtr& key, MessageCallback callback)
{
    if (!callback) {
        TELIQ_LOG(Error, "func is empty");
        return;
    }
    if (resourceUri.empty() || !key) {
        TELIQ_LOG(Error, resourceUri.empty() ? "resourceUri is empty" : "key is empty");
        callback("", failure(error_codes::invalid_input));
        return;
    }
    auto self = shared_from_this();
    if (!enqueueIfNotReady([self, resourceUri, key, callback] { self->bindKey(resourceUri, key, callback); },
            [callback] { callback("", failure(error_codes::ephemeral_queue_failure)); }))
        return;
    bindKeyNow(resourceUri, key, std::move(callback));
}

void EncryptionAdapter::bindKeyNow(const std::string& resourceUri, const KeyPtr& key, MessageCallback callback)
{
    auto request = mEncryptionManager->makeRequestObject("update", key->mKeyUri);
    if (request.valid)
        request.request["resourceUri"] = web::json::value::string(escapePath(resourceUri));
    int32_t code = 0;
    auto message = wrapForCaller(request, code);
    if (message.empty()) {
        callback("", failure(code));
        return;
    }
    fireNotification([&](const auto& listener) { listener->onKeyBound(key); });
    callback(message, teliq::Result());
}

void EncryptionAdapter::ping(ResultCallback callback)
{
    auto self = shared_from_this();
    if (!enqueueIfNotReady([self, callback] { self->ping(callback); },
            [callback] {
                if (callback)
                    callback(failure(error_codes::ephemeral_queue_failure));
            }))
        return;
    auto request = mEncryptionManager->makeRequestObject("update", "/ping");
    if (!request.valid) {
        // Answered like every other operation that cannot build its request.
        TELIQ_LOG(Error, "Unable to create a KMS request");
        if (callback)
            callback(failure(error_codes::unable_to_create_kms_request));
        return;
    }
    std::weak_ptr<EncryptionAdapter> weak = weak_from_this();
    mEncryptionManager->sendMessage(request, [weak, callback](const web::json::value&, const teliq::Result& result) {
        if (weak.expired())
            return;
        if (!succeeded(result))
            TELIQ_LOG(Error,
                "KMS ping failed. " + std::to_string(result.httpStatusCode) + " " + std::to_string(result.errorCode));
        else
            TELIQ_LOG(Debug, "Received a ping response. The Ephemeral key chanel is valid.");
        if (callback)
            callback(result);
    });
}

std::string EncryptionAdapter::decryptKmsMessage(const std::string& message)
{
    if (message.empty())
        return {};
    JwkPtr ephemeral;
    {
        std::lock_guard<std::mutex> lock(mKeyContainer->mKeysMutex);
        ephemeral = mKeyContainer->mEphemeralKey;
    }
    if (!ephemeral) {
        TELIQ_LOG(Warn, "Unable to decrypt kms message, no ephemeral key is negotiated.");
        return {};
    }
    // A message that does not decrypt is a failure, never its own plain text.
    std::string output;
    if (!EncryptionUtils::decryptJWE(message, ephemeral, output, true))
        return {};
    return output;
}

std::string EncryptionAdapter::encryptString(const std::string& text, const KeyPtr& key)
{
    return encryption::encryptString(text, key);
}

bool EncryptionAdapter::decryptString(const std::string& text, const KeyPtr& key, std::string& output)
{
    return encryption::decryptString(text, key, output);
}

std::shared_ptr<IContentDecrypter> EncryptionAdapter::createContentDecrypter(
    const std::string& encryptedScr, const KeyPtr& key)
{
    return encryption::createContentDecrypter(encryptedScr, key);
}

std::shared_ptr<IContentEncrypter> EncryptionAdapter::createContentEncrypter(const KeyPtr& key)
{
    return encryption::createContentEncrypter(key);
}

void EncryptionAdapter::connectionLost()
{
    mEncryptionManager->connectionLost();
}

void EncryptionAdapter::connectionRestored()
{
    mEncryptionManager->connectionRestored();
}

} // namespace encryption

std::shared_ptr<IEncryptionAdapter> IEncryptionAdapter::CreateInstance(
    teliq::handle<network::INetworkManager> networkManager, const std::shared_ptr<ITimerManager>& timerManager)
{
    auto adapter = std::make_shared<encryption::EncryptionAdapter>(std::move(networkManager), timerManager);
    adapter->init();
    return adapter;
}
