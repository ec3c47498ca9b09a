// The key-service adapter: every key-service operation of the key cache
// passes its readiness gate (the ephemeral key must be usable) and then goes
// through the key-service channel (E2EEncryptionManager). Local cipher work
// forwards to the content ciphers.
#pragma once

#include "core/encryption/E2EEncryptionManager.h"
#include "core/encryption/IEncryptionAdapter.h"
#include "core/encryption/KeyContainer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace encryption {

class EncryptionAdapter : public IEncryptionAdapter, public std::enable_shared_from_this<EncryptionAdapter> {
public:
    EncryptionAdapter(
        teliq::handle<network::INetworkManager> networkManager, std::shared_ptr<ITimerManager> timerManager);
    ~EncryptionAdapter() override;

    void negotiateEphemeralKey() override;
    std::vector<KeyRequestDetails> getEncryptionTokens(
        const std::vector<std::pair<std::string, TokenCallback>>& keys, ResultCallback completion) override;
    void createResource(const std::vector<std::string>& userIds, MessageKeyCallback callback) override;
    void createResourceOnKms(const std::vector<std::string>& userIds, KeyCallback callback) override;
    void getUnboundKey(KeyCallback callback) override;
    void createAuthorisation(
        const std::string& resourceUri, const std::vector<std::string>& userIds, MessageCallback callback) override;
    void deleteAuthorisation(
        const std::string& resourceUri, const std::string& authorisationId, MessageCallback callback) override;
    void sendKmsMessage(const std::string& message, MessageCallback callback) override;
    void rotateKey(const std::string& resourceUri, MessageKeyCallback callback) override;
    void bindKey(const std::string& resourceUri, const KeyPtr& key, MessageCallback callback) override;
    void ping(ResultCallback callback) override;
    std::string decryptKmsMessage(const std::string& message) override;
    std::string encryptString(const std::string& text, const KeyPtr& key) override;
    bool decryptString(const std::string& text, const KeyPtr& key, std::string& output) override;
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& encryptedScr, const KeyPtr& key) override;
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const KeyPtr& key) override;
    void connectionLost() override;
    void connectionRestored() override;

    virtual std::shared_ptr<E2EEncryptionManager> createEncryptionManager(
        const E2EEncryptionManager::StateCallback& stateCallback);
    void init();

    // A buffered unbound key with less life left than this is not handed out.
    static constexpr int64_t kUnboundKeyMinimumLifeMs = 60000;
    // A message of sendKmsMessage that has no answer by then has failed
    // (key_retrieval_timeout): the posted road itself never times out.
    static constexpr uint64_t kAnswerTimeoutMs = 30000;

    // True when the ephemeral key is usable now; otherwise exactly one of
    // `operation` (once it is) or `onNotReady` (once it is not) runs later,
    // or `onNotReady` at once when too much work is waiting already.
    bool enqueueIfNotReady(const std::function<void()>& operation, const std::function<void()>& onNotReady);

    const std::shared_ptr<E2EEncryptionManager>& encryptionManager() const { return mEncryptionManager; }
    const std::shared_ptr<KeyContainer>& keyContainer() const { return mKeyContainer; }

private:
    // A wrapped request for another service to carry, or "" with the failure code.
    std::string wrapForCaller(const E2EEncryptionManager::RequestObject& request, int32_t& errorCode);
    void bindKeyNow(const std::string& resourceUri, const KeyPtr& key, MessageCallback callback);

    teliq::handle<network::INetworkManager> mNetworkManager;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::shared_ptr<KeyContainer> mKeyContainer;
    std::shared_ptr<E2EEncryptionManager> mEncryptionManager;
};

// A resource URI as a path component: characters that would end the path or
// start a query or fragment are percent-encoded.
std::string escapePath(const std::string& text);
// A value as a query component: everything but unreserved characters is
// percent-encoded.
std::string escapeQueryValue(const std::string& text);

} // namespace encryption
