// JOSE and random-data helpers shared by all end-to-end encryption code:
// key-service keys as cjose keys, compact JWE encryption and decryption, key
// records from key-service JSON, random bytes, and the pieces of the
// database-key wrap. Stateless; nothing here throws on bad input.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct _cjose_jwk_int;
struct _cjose_jws_int;
struct evp_cipher_st;

namespace model {
class EncryptionKey;
}

namespace web::json {
class value;
}

namespace encryption {

struct JwkDeleter {
    void operator()(_cjose_jwk_int* jwk) const;
};
struct JwsDeleter {
    void operator()(_cjose_jws_int* jws) const;
};

// May be a non-empty handle that holds no key (a failed import): test get().
using JwkPtr = std::shared_ptr<_cjose_jwk_int>;
using JwsPtr = std::shared_ptr<_cjose_jws_int>;

struct RandomData {
    RandomData() = default;
    RandomData(const std::vector<unsigned char>& bytes_, const std::string& encoded_)
        : bytes(bytes_)
        , encoded(encoded_)
    {
    }

    std::vector<unsigned char> bytes;
    // Standard base64 with padding, or base64url without, as asked.
    std::string encoded;
};

// Imports a JWK JSON text; null (and an Error line) when it does not import.
_cjose_jwk_int* toJWK(const std::string& jwkText);

class EncryptionUtils {
public:
    static JwkPtr toJWKPtr(const std::shared_ptr<model::EncryptionKey>& key);
    // Takes ownership of the key.
    static JwkPtr toJWKPtr(_cjose_jwk_int* jwk);

    // Compact JWE of the whole text (embedded NUL characters included) with
    // "enc" "A256GCM"; "kid" only for a non-empty key id. "" on failure.
    static std::string encrypt(
        const std::string& plainText, const JwkPtr& key, const std::string& algorithm, const std::string& keyId);

    // An empty input succeeds with an empty output. Text that is not a JWE
    // fails when strict and is copied to the output when not. A JWE that
    // does not decrypt fails and leaves the output untouched.
    static bool decryptJWE(const std::string& input, const JwkPtr& key, std::string& output, bool strict);

    // One key object of a key-service answer ({"uri", "jwk", "createDate"?, "expirationDate"?}).
    static std::shared_ptr<model::EncryptionKey> toEncryptionKey(const web::json::value& keyObject);

    static RandomData generateRandomData(unsigned long size, bool urlSafe);
};

bool checkCipherIVLength(const evp_cipher_st* cipher, unsigned long length);

} // namespace encryption
