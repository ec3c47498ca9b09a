// The key cache's one channel to the key-management service. Every
// operation answers through its callback exactly once (unless the adapter is
// destroyed first); failures carry encryption::error_codes values.
#pragma once

#include "core/encryption/IEncryptionAdapterCallback.h"
#include "core/encryption/KeyRequestDetails.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ITimerManager;
class IContentDecrypter;
class IContentEncrypter;

namespace network {
class INetworkManager;
}

class IEncryptionAdapter : public NotificationHelper<IEncryptionAdapterCallback> {
public:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;
    using KeyCallback = std::function<void(const KeyPtr&, const teliq::Result&)>;
    using TokenCallback = std::function<void(const KeyPtr&, encryption::KeyRequestDetails, const teliq::Result&)>;
    using MessageCallback = std::function<void(const std::string&, const teliq::Result&)>;
    using MessageKeyCallback = std::function<void(const std::string&, const KeyPtr&, const teliq::Result&)>;
    using ResultCallback = std::function<void(const teliq::Result&)>;

    // Throws teliq::expired_reference_exception when the network front is gone.
    static std::shared_ptr<IEncryptionAdapter> CreateInstance(
        teliq::handle<network::INetworkManager> networkManager, const std::shared_ptr<ITimerManager>& timerManager);

    ~IEncryptionAdapter() override = default;

    virtual void negotiateEphemeralKey() = 0;
    virtual std::vector<encryption::KeyRequestDetails> getEncryptionTokens(
        const std::vector<std::pair<std::string, TokenCallback>>& keys, ResultCallback completion)
        = 0;
    // A message for another service to carry that makes a resource with a new key.
    virtual void createResource(const std::vector<std::string>& userIds, MessageKeyCallback callback) = 0;
    virtual void createResourceOnKms(const std::vector<std::string>& userIds, KeyCallback callback) = 0;
    virtual void getUnboundKey(KeyCallback callback) = 0;
    virtual void createAuthorisation(
        const std::string& resourceUri, const std::vector<std::string>& userIds, MessageCallback callback)
        = 0;
    virtual void deleteAuthorisation(
        const std::string& resourceUri, const std::string& authorisationId, MessageCallback callback)
        = 0;
    // Posts a message built by one of the operations above and answers with
    // the key service's answer (JSON text), or a failure.
    virtual void sendKmsMessage(const std::string& message, MessageCallback callback) = 0;
    virtual void rotateKey(const std::string& resourceUri, MessageKeyCallback callback) = 0;
    virtual void bindKey(const std::string& resourceUri, const KeyPtr& key, MessageCallback callback) = 0;
    virtual void ping(ResultCallback callback) = 0;
    // The plain text of a key-service message; empty unless it decrypts.
    virtual std::string decryptKmsMessage(const std::string& message) = 0;
    virtual std::string encryptString(const std::string& text, const KeyPtr& key) = 0;
    virtual bool decryptString(const std::string& text, const KeyPtr& key, std::string& output) = 0;
    virtual std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& encryptedScr, const KeyPtr& key)
        = 0;
    virtual std::shared_ptr<IContentEncrypter> createContentEncrypter(const KeyPtr& key) = 0;
    virtual void connectionLost() = 0;
    virtual void connectionRestored() = 0;
};
