// A content key obtained from the key-management service.
#pragma once

#include <cstdint>
#include <string>

namespace model {

class EncryptionKey {
public:
    // Both texts are expected; an empty one is reported and the key is built anyway.
    EncryptionKey(std::string jwk, std::string keyUri, int64_t expiryTime);

    // The key as JWK JSON text.
    std::string mJwk;
    std::string mKeyUri;
    // Milliseconds since 1970; 0 for none.
    int64_t mExpiryTime = 0;
};

} // namespace model
