#include "core/encryption/ContentDecrypter.h"

#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/SecureContentReference.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/RootLogger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {
constexpr size_t kMaxSlice = size_t(1) << 30;
} // namespace

ContentDecrypter::ContentDecrypter(const std::string& encryptedScr, const std::shared_ptr<model::EncryptionKey>& key)
    : mEncryptedScr(encryptedScr)
{
    if (key && !encryptedScr.empty()) {
        mKey = encryption::EncryptionUtils::toJWKPtr(key);
    } else {
        TELIQ_LOG(Error,
            std::string("Invalid inputs. hasKey: ") + (key ? "true" : "false")
                + ", hasScr: " + (encryptedScr.empty() ? "false" : "true"));
    }
}

ContentDecrypter::~ContentDecrypter()
{
    if (mContext && !finishLocked())
        TELIQ_LOG(Error, "Content tag mismatch: the decrypted content is not authentic");
}

bool ContentDecrypter::init()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mKey || !mKey.get()) {
        TELIQ_LOG(Error, "mKey is null");
        return false;
    }
    std::string json;
    if (!encryption::EncryptionUtils::decryptJWE(mEncryptedScr, mKey, json, true)) {
        TELIQ_LOG(Error, "Unable to decrypt JWE");
        return false;
    }
    const bool parsed = parseSecureContentReference(json);
    OPENSSL_cleanse(json.data(), json.size());
    if (!parsed) {
        TELIQ_LOG(Error, "Error parsing SCR");
        return false;
    }
    return initCipherContext();
}

bool ContentDecrypter::parseSecureContentReference(const std::string& json)
{
    web::json::value object;
    try {
        object = web::json::value::parse(json);
    } catch (const std::exception&) {
        TELIQ_LOG(Error, "Unable to parse the secure content reference as JSON.");
        return false;
    }
    if (!object.is_object()) {
        TELIQ_LOG(Error, "Unable to parse the secure content reference as JSON.");
        return false;
    }
    std::string texts[6];
    static const char* const names[6] = {"enc", "key", "iv", "aad", "tag", "loc"};
    for (int i = 0; i < 6; ++i) {
        if (!object.has_string_field(names[i]) || (i == 0 && object.at(names[i]).as_string() != "A256GCM")) {
            TELIQ_LOG(Error, std::string("Unable to extract ") + names[i] + ".");
            return false;
        }
        texts[i] = object.at(names[i]).as_string();
    }
    auto scr = std::make_shared<SecureContentReference>(texts[0], texts[1], texts[2], texts[3], texts[5], texts[4]);
    OPENSSL_cleanse(texts[1].data(), texts[1].size());
    if (scr->key.size() != 32) {
        TELIQ_LOG(Error, "Key length is not 32");
        return false;
    }
    if (scr->iv.size() != 12) {
        TELIQ_LOG(Error, "IV length is not 12");
        return false;
    }
    mScr = std::move(scr);
    return true;
}

bool ContentDecrypter::initCipherContext()
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) {
        TELIQ_LOG(Error, "Unable to create new EVP context");
        return false;
    }
    const EVP_CIPHER* cipher = EVP_aes_256_gcm();
    if (!cipher) {
        TELIQ_LOG(Error, "Unable to get AES GCM cipher");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    if (EVP_DecryptInit_ex(context, cipher, nullptr, mScr->key.data(), mScr->iv.data()) != 1) {
        TELIQ_LOG(Error, "EVP_DecryptInit_ex failed");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    // OpenSSL accepts 1 to 16 tag bytes; an empty tag must not reach it as a null pointer.
    if (mScr->tag.empty() || mScr->tag.size() > 16
        || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(mScr->tag.size()), mScr->tag.data())
            != 1) {
        TELIQ_LOG(Error, "EVP_CIPHER_CTX_ctrl failed");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    int processed = 0;
    if (EVP_DecryptUpdate(context, nullptr, &processed, reinterpret_cast<const unsigned char*>(mScr->aad.data()),
            static_cast<int>(mScr->aad.size()))
            != 1
        || processed != static_cast<int>(mScr->aad.size())) {
        TELIQ_LOG(Error, "Setting aad failed");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    mContext = context;
    return true;
}

std::vector<unsigned char> ContentDecrypter::decrypt(const std::vector<unsigned char>& encrypted)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mContext) {
        TELIQ_LOG(Error, "Unable to decrypt.");
        return {};
    }
    if (encrypted.empty()) {
        TELIQ_LOG(Debug, "Encrypted Buffer is empty");
        return {};
    }
    std::vector<unsigned char> output(encrypted.size());
    size_t done = 0;
    size_t produced = 0;
    while (done < encrypted.size()) {
        const size_t slice = std::min(kMaxSlice, encrypted.size() - done);
        int written = 0;
        const int rc = EVP_DecryptUpdate(
            mContext, output.data() + produced, &written, encrypted.data() + done, static_cast<int>(slice));
        if (rc != 1) {
            TELIQ_LOG(Debug, "Decryption error encountered: " + std::to_string(rc));
            return {};
        }
        done += slice;
        produced += static_cast<size_t>(written);
    }
    output.resize(produced);
    return output;
}

std::string ContentDecrypter::getContentUrl()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mScr ? mScr->loc : std::string();
}

std::shared_ptr<SecureContentReference> ContentDecrypter::getSecureContentReference()
{
    return mScr;
}

bool ContentDecrypter::finish()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mContext) {
        TELIQ_LOG(Error, "Unable to finish decryption: no cipher context");
        return false;
    }
    const bool authentic = finishLocked();
    if (!authentic)
        TELIQ_LOG(Error, "Content tag mismatch: the decrypted content is not authentic");
    return authentic;
}

bool ContentDecrypter::finishLocked()
{
    unsigned char finalBlock[EVP_MAX_BLOCK_LENGTH];
    int written = 0;
    const bool authentic = EVP_DecryptFinal_ex(mContext, finalBlock, &written) == 1;
    EVP_CIPHER_CTX_free(mContext);
    mContext = nullptr;
    return authentic;
}
