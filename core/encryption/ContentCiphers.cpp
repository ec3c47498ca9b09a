#include "core/encryption/ContentCiphers.h"

#include "core/encryption/ContentDecrypter.h"
#include "core/encryption/ContentEncrypter.h"
#include "core/encryption/EncryptionUtils.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/TeliqAssert.h"

namespace encryption {

namespace {
void reportEmptyKeyUri(const std::shared_ptr<model::EncryptionKey>& key)
{
    if (key->mKeyUri.empty())
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "!key->getKeyUri().empty()", std::string());
}
} // namespace

std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key)
{
    if (!key) {
        TELIQ_ASSERT(key != nullptr);
        return {};
    }
    reportEmptyKeyUri(key);
    return EncryptionUtils::encrypt(text, EncryptionUtils::toJWKPtr(key), "dir", std::string());
}

bool decryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key, std::string& output)
{
    if (!key)
        return false;
    reportEmptyKeyUri(key);
    // Strict: a caller asks here only for text that must be encrypted, and a
    // plain text passed off as decrypted would skip the escaping of decrypted text.
    return EncryptionUtils::decryptJWE(text, EncryptionUtils::toJWKPtr(key), output, true);
}

std::shared_ptr<IContentDecrypter> createContentDecrypter(
    const std::string& encryptedScr, const std::shared_ptr<model::EncryptionKey>& key)
{
    auto decrypter = std::make_shared<ContentDecrypter>(encryptedScr, key);
    if (!decrypter->init())
        return nullptr;
    return decrypter;
}

std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key)
{
    auto encrypter = std::make_shared<ContentEncrypter>(key);
    if (!encrypter->init())
        return nullptr;
    return encrypter;
}

} // namespace encryption
