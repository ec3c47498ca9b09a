// The key material of the key-service channel, shared by the encryption
// adapter and its key-service manager: the negotiated ephemeral key, the
// negotiation's client private key, the key service's public key and the
// stock of unbound keys. Every access takes mKeysMutex for that access only;
// readers copy a pointer out and use the key outside the lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

struct _cjose_jwk_int;

namespace model {
class EncryptionKey;
}

namespace encryption {

class KeyContainer {
public:
    // Takes the back of the stock (oldest batch first); null when empty. No expiry test.
    std::shared_ptr<model::EncryptionKey> getUnboundKey();

    std::shared_ptr<_cjose_jwk_int> mEphemeralKey;
    std::shared_ptr<_cjose_jwk_int> mClientPrivateKey;
    std::shared_ptr<_cjose_jwk_int> mKmsPublicKey;
    // Milliseconds since 1970 when mEphemeralKey was stored.
    int64_t mEphemeralKeyTime = 0;
    // A batch goes in at the front in the key service's order; keys leave from the back.
    std::list<std::shared_ptr<model::EncryptionKey>> mUnboundKeys;
    std::mutex mKeysMutex;
};

} // namespace encryption
