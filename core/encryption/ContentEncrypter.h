// AES-256-GCM encryption of one piece of content under a fresh random key
// and IV, described at the end by a secure content reference that is
// encrypted under the room key. Every operation holds the object's mutex.
#pragma once

#include "core/encryption/IContentEncrypter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _cjose_jwk_int;
struct evp_cipher_ctx_st;
class SecureContentReference;

namespace model {
class EncryptionKey;
}

class ContentEncrypter : public IContentEncrypter {
public:
    explicit ContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key);

    std::vector<unsigned char> encrypt(const std::vector<unsigned char>& plain) override;
    std::string getSecureContentReference(const std::string& loc) override;
    ~ContentEncrypter() override;

    // A fresh reference and a live cipher context; false when the room key
    // is missing or unusable or the cipher cannot be set up.
    bool init();

protected:
    // The sources of a new reference; tests fix them.
    virtual std::string generateAad();
    virtual std::string generateRandomKey();
    virtual std::string generateRandomIv();

private:
    void generateSecureContentReference();
    bool initCipherContext();
    std::string serializeSecureContentReference();
    std::vector<unsigned char> getTag();

    std::shared_ptr<_cjose_jwk_int> mKey;
    std::shared_ptr<SecureContentReference> mScr;
    evp_cipher_ctx_st* mContext = nullptr;
    std::mutex mMutex;
};
