// What the lower layers need of the encryption service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IContentDecrypter;
class IContentEncrypter;

namespace model {
class EncryptionKey;
}

class IEncryptionService {
public:
    using KeyCallback = std::function<void(std::shared_ptr<model::EncryptionKey>, const teliq::Result&)>;
    // A key-service message to carry in another service's request, the key it
    // binds (may be null) and the outcome.
    using KmsMessageCallback
        = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;

    virtual ~IEncryptionService() = default;
    // Pings the key service over its message channel; the reply comes back
    // asynchronously, and may never come.
    virtual void ping(std::function<void(const teliq::Result&)> callback) = 0;

    // The key of that URL from memory, the store or the key service; the
    // callback gets the key with a success, or no key with a failure whose
    // code is an encryption::error_codes value. It may run on another thread
    // and after the call returned. The context (a room id) names the
    // requester in logs.
    virtual void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string& contextId) = 0;
    // True with the output set when the JWE decrypts under the key.
    virtual bool decryptString(
        const std::string& encrypted, const std::shared_ptr<model::EncryptionKey>& key, std::string& output)
        = 0;
    virtual std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key) = 0;
    virtual std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& encryptedScr, const std::shared_ptr<model::EncryptionKey>& key)
        = 0;
    virtual std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key)
        = 0;
    // The message that creates a key-service resource with a new key and these users.
    virtual void createResource(const std::vector<std::string>& userIds, KmsMessageCallback callback) = 0;
    // The message that rotates a new key into the resource.
    virtual void rotateKey(const std::string& resourceUri, KmsMessageCallback callback) = 0;

    // The key service's answer text (ignored by most callers) and the outcome.
    using AuthorisationCallback = std::function<void(const std::string&, const teliq::Result&)>;
    // A new key bound to a new key-service resource that authorises the ids
    // (user ids and resource URIs). A service without a key service fails.
    virtual void createResourceOnKms(const std::vector<std::string>& /*ids*/, KeyCallback callback)
    {
        if (callback)
            callback(nullptr, teliq::Result::FailedResult(kUnavailable, "no key service", std::string()));
    }
    // Authorises the ids on the resource; an empty resource is refused.
    virtual void createAuthorisation(
        const std::string& resourceUri, const std::vector<std::string>& ids, AuthorisationCallback callback)
    {
        (void)resourceUri;
        (void)ids;
        if (callback)
            callback(std::string(), teliq::Result::FailedResult(kUnavailable, "no key service", std::string()));
    }
    // Withdraws the id's authorisation on the resource.
    virtual void deleteAuthorisation(
        const std::string& resourceUri, const std::string& id, AuthorisationCallback callback)
    {
        (void)resourceUri;
        (void)id;
        if (callback)
            callback(std::string(), teliq::Result::FailedResult(kUnavailable, "no key service", std::string()));
    }

    // Delivers a key-service message built for carrying (createAuthorisation,
    // deleteAuthorisation) to the key service itself. The callback gets the
    // key service's answer once it has done what the message asks, or a
    // failure: refused, not sent, or no answer in time.
    virtual void sendKmsMessage(const std::string& message, AuthorisationCallback callback)
    {
        (void)message;
        if (callback)
            callback(std::string(), teliq::Result::FailedResult(kUnavailable, "no key service", std::string()));
    }

protected:
    // encryption::error_codes::unable_to_create_kms_request, which this layer cannot include.
    static constexpr int32_t kUnavailable = 39004;
};
