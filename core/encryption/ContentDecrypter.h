// AES-256-GCM decryption of one piece of content described by a secure
// content reference (a JWE under the room key). Every operation but
// getSecureContentReference holds the object's mutex.
#pragma once

#include "core/encryption/IContentDecrypter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _cjose_jwk_int;
struct evp_cipher_ctx_st;

namespace model {
class EncryptionKey;
}

class ContentDecrypter : public IContentDecrypter {
public:
    ContentDecrypter(const std::string& encryptedScr, const std::shared_ptr<model::EncryptionKey>& key);

    std::vector<unsigned char> decrypt(const std::vector<unsigned char>& encrypted) override;
    std::string getContentUrl() override;
    ~ContentDecrypter() override;
    bool parseSecureContentReference(const std::string& json) override;
    std::shared_ptr<SecureContentReference> getSecureContentReference() override;
    bool finish() override;

    // Decrypts and parses the reference and sets up the cipher; false leaves
    // the object unusable.
    bool init();

private:
    bool initCipherContext();
    // Runs GCM's final step and frees the context; true when the tag matched.
    bool finishLocked();

    std::shared_ptr<SecureContentReference> mScr;
    std::string mEncryptedScr;
    std::shared_ptr<_cjose_jwk_int> mKey;
    evp_cipher_ctx_st* mContext = nullptr;
    std::mutex mMutex;
};
