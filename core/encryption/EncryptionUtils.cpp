#include "core/encryption/EncryptionUtils.h"

#include "core/model/EncryptionKey.h"
#include "core/runtime/Base64.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <cjose/cjose.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace encryption {

void JwkDeleter::operator()(_cjose_jwk_int* jwk) const
{
    cjose_jwk_release(jwk);
}

void JwsDeleter::operator()(_cjose_jws_int* jws) const
{
    cjose_jws_release(jws);
}

_cjose_jwk_int* toJWK(const std::string& jwkText)
{
    cjose_err err{};
    cjose_jwk_t* jwk = cjose_jwk_import(jwkText.data(), jwkText.size(), &err);
    if (!jwk) {
        TELIQ_LOG(Error, "Error importing jwk: " + std::to_string(static_cast<int>(err.code)));
        return nullptr;
    }
    return jwk;
}

JwkPtr EncryptionUtils::toJWKPtr(const std::shared_ptr<model::EncryptionKey>& key)
{
    if (!key)
        return JwkPtr();
    const std::string jwkText = key->mJwk;
    return toJWKPtr(toJWK(jwkText));
}

JwkPtr EncryptionUtils::toJWKPtr(_cjose_jwk_int* jwk)
{
    // Should the handle's allocation throw, shared_ptr releases the key itself.
    return JwkPtr(jwk, JwkDeleter());
}

std::string EncryptionUtils::encrypt(
    const std::string& plainText, const JwkPtr& key, const std::string& algorithm, const std::string& keyId)
{
    cjose_err err{};
    cjose_header_t* hdr = cjose_header_new(&err);
    if (!hdr) {
        TELIQ_ASSERT(hdr != nullptr);
        return {};
    }
    std::string result;
    cjose_jwe_t* jwe = nullptr;
    char* exported = nullptr;
    bool ok = cjose_header_set(hdr, CJOSE_HDR_ALG, algorithm.c_str(), &err);
    if (ok && !keyId.empty())
        ok = cjose_header_set(hdr, CJOSE_HDR_KID, keyId.c_str(), &err);
    if (ok)
        ok = cjose_header_set(hdr, CJOSE_HDR_ENC, CJOSE_HDR_ENC_A256GCM, &err);
    if (ok) {
        // The whole text: a NUL inside it is content, not its end.
        jwe = cjose_jwe_encrypt(
            key.get(), hdr, reinterpret_cast<const uint8_t*>(plainText.data()), plainText.size(), &err);
        ok = jwe != nullptr;
    }
    if (ok) {
        exported = cjose_jwe_export(jwe, &err);
        ok = exported != nullptr;
    }
    if (ok)
        result = exported;
    else
        TELIQ_ASSERT(err.code == CJOSE_ERR_NONE);
    std::free(exported);
    cjose_jwe_release(jwe);
    cjose_header_release(hdr);
    return result;
}

bool EncryptionUtils::decryptJWE(const std::string& input, const JwkPtr& key, std::string& output, bool strict)
{
    if (input.empty()) {
        output = input;
        return true;
    }
    if (!key || !key.get()) {
        TELIQ_LOG(Error, "Failed to decrypt - Null key");
        return false;
    }
    cjose_err err{};
    cjose_jwe_t* jwe = cjose_jwe_import(input.data(), input.size(), &err);
    if (!jwe) {
        if (strict) {
            TELIQ_LOG(Error, "Failed to import JWE: " + std::to_string(static_cast<int>(err.code)));
            return false;
        }
        TELIQ_LOG(Debug, "Failed to import JWE: " + std::to_string(static_cast<int>(err.code)) + " returning input.");
        output = input;
        return true;
    }
    size_t length = 0;
    uint8_t* plain = cjose_jwe_decrypt(jwe, key.get(), &length, &err);
    cjose_jwe_release(jwe);
    if (!plain) {
        TELIQ_LOG(Error, "Failed to decrypt - outputBuffer is null: " + std::to_string(static_cast<int>(err.code)));
        return false;
    }
    output.assign(reinterpret_cast<const char*>(plain), length);
    OPENSSL_cleanse(plain, length);
    std::free(plain);
    return true;
}

std::shared_ptr<model::EncryptionKey> EncryptionUtils::toEncryptionKey(const web::json::value& keyObject)
{
    if (!keyObject.is_object() || !keyObject.has_field("jwk")) {
        TELIQ_LOG(Error, "No jwk info found.");
        return nullptr;
    }
    if (!keyObject.has_string_field("uri")) {
        TELIQ_LOG(Error, "No uri info found.");
        return nullptr;
    }
    auto timeOf = [&keyObject](const char* name) -> int64_t {
        if (!keyObject.has_string_field(name))
            return 0;
        return TimeUtils::toUnixEpoch(keyObject.at(name).as_string());
    };
    const int64_t created = timeOf("createDate");
    const int64_t expires = timeOf("expirationDate");
    const int64_t expiry = (expires > 0 && expires > created) ? expires : 0;
    return std::make_shared<model::EncryptionKey>(
        keyObject.at("jwk").serialize(), keyObject.at("uri").as_string(), expiry);
}

RandomData EncryptionUtils::generateRandomData(unsigned long size, bool urlSafe)
{
    if (size == 0) {
        TELIQ_ASSERT(size > 0);
        return {};
    }
    std::vector<unsigned char> bytes(size);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        TELIQ_LOG(Error, "There was an error generating random data");
        return {};
    }
    std::string encoded = urlSafe ? base64URLEncode(bytes) : base64Encode(bytes);
    if (encoded.empty()) {
        TELIQ_LOG(Error, "There was an error base64Encoding the data");
        return {};
    }
    return RandomData(bytes, encoded);
}

bool checkCipherIVLength(const evp_cipher_st* cipher, unsigned long length)
{
    const int required = cipher ? EVP_CIPHER_iv_length(cipher) : 0;
    if (required == static_cast<int>(length))
        return true;
    TELIQ_LOG(Error, "iv length required is : " + std::to_string(required) + " bytes.");
    return false;
}

} // namespace encryption
