#include "core/model/EncryptionKey.h"

#include "core/runtime/TeliqAssert.h"

namespace model {

EncryptionKey::EncryptionKey(std::string jwk, std::string keyUri, int64_t expiryTime)
    : mJwk(std::move(jwk))
    , mKeyUri(std::move(keyUri))
    , mExpiryTime(expiryTime)
{
    TELIQ_ASSERT(!mJwk.empty());
    TELIQ_ASSERT(!mKeyUri.empty());
}

} // namespace model
