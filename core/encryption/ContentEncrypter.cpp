#include "core/encryption/ContentEncrypter.h"

#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/SecureContentReference.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/Base64.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace {
// GCM's update takes an int length; larger pieces go through in slices.
constexpr size_t kMaxSlice = size_t(1) << 30;
constexpr int kTagLength = 16;
} // namespace

ContentEncrypter::ContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key)
{
    if (key)
        mKey = encryption::EncryptionUtils::toJWKPtr(key);
    else
        TELIQ_LOG(Error, "Invalid key");
}

ContentEncrypter::~ContentEncrypter()
{
    if (!mContext)
        return;
    int written = 0;
    EVP_EncryptFinal_ex(mContext, nullptr, &written);
    if (written != 0)
        TELIQ_LOG(Error, "Written is " + std::to_string(written) + " expected zero.");
    EVP_CIPHER_CTX_free(mContext);
}

bool ContentEncrypter::init()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mKey || !mKey.get())
        return false;
    generateSecureContentReference();
    return initCipherContext();
}

std::string ContentEncrypter::generateAad()
{
    return TimeUtils::fromUnixEpochToZulu(TimeUtils::getNowUTC());
}

std::string ContentEncrypter::generateRandomKey()
{
    return encryption::EncryptionUtils::generateRandomData(32, true).encoded;
}

std::string ContentEncrypter::generateRandomIv()
{
    return encryption::EncryptionUtils::generateRandomData(12, true).encoded;
}

void ContentEncrypter::generateSecureContentReference()
{
    const std::string key = generateRandomKey();
    TELIQ_ASSERT(!key.empty());
    const std::string iv = generateRandomIv();
    TELIQ_ASSERT(!iv.empty());
    const std::string aad = generateAad();
    mScr = std::make_shared<SecureContentReference>("A256GCM", key, iv, aad, std::string(), std::string());
}

bool ContentEncrypter::initCipherContext()
{
    TELIQ_ASSERT(mScr != nullptr);
    if (!mScr)
        return false;
    TELIQ_ASSERT(!mScr->key.empty());
    TELIQ_ASSERT(!mScr->iv.empty());
    TELIQ_ASSERT(!mScr->aad.empty());
    TELIQ_ASSERT(mContext == nullptr);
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
    // A key or IV of the wrong length would make OpenSSL read past the buffer.
    if (mScr->key.size() != 32 || mScr->iv.size() != 12
        || EVP_EncryptInit_ex(context, cipher, nullptr, mScr->key.data(), mScr->iv.data()) != 1) {
        TELIQ_LOG(Error, "Unable to EVP_EncryptInit");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    int written = 0;
    if (mScr->aad.empty()
        || EVP_EncryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(mScr->aad.data()),
               static_cast<int>(mScr->aad.size()))
            != 1) {
        TELIQ_LOG(Error, "Error encountered supplying aad");
        EVP_CIPHER_CTX_free(context);
        return false;
    }
    mContext = context;
    return true;
}

std::vector<unsigned char> ContentEncrypter::encrypt(const std::vector<unsigned char>& plain)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mContext || !mScr) {
        TELIQ_LOG(Error, "Unable to encrypt: no cipher context");
        return {};
    }
    if (plain.empty())
        return {};
    std::vector<unsigned char> output(plain.size());
    size_t done = 0;
    while (done < plain.size()) {
        const size_t slice = std::min(kMaxSlice, plain.size() - done);
        int written = 0;
        const int rc
            = EVP_EncryptUpdate(mContext, output.data() + done, &written, plain.data() + done, static_cast<int>(slice));
        if (rc != 1 || written != static_cast<int>(slice)) {
            TELIQ_LOG(Debug, "Encryption error encountered: " + std::to_string(rc));
            return {};
        }
        done += slice;
    }
    return output;
}

std::vector<unsigned char> ContentEncrypter::getTag()
{
    int written = 0;
    unsigned char finalBlock[EVP_MAX_BLOCK_LENGTH];
    if (EVP_EncryptFinal_ex(mContext, finalBlock, &written) != 1) {
        TELIQ_LOG(Debug, "Encryption error encountered while finalizing encryption");
        return {};
    }
    TELIQ_ASSERT_MSG(written == 0, "GCM finished with output");
    std::vector<unsigned char> tag(kTagLength);
    if (EVP_CIPHER_CTX_ctrl(mContext, EVP_CTRL_GCM_GET_TAG, kTagLength, tag.data()) != 1) {
        TELIQ_LOG(Error, "There was an error generating the tag");
        return {};
    }
    return tag;
}

std::string ContentEncrypter::getSecureContentReference(const std::string& loc)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mContext || !mScr) {
        TELIQ_ASSERT_MSG(false, "There is no valid context");
        return {};
    }
    if (loc.empty()) {
        TELIQ_LOG(Error, "Empty loc.");
        return {};
    }
    mScr->tag = getTag();
    // The context is finished either way; freeing it makes later calls fail cleanly.
    EVP_CIPHER_CTX_free(mContext);
    mContext = nullptr;
    if (mScr->tag.empty()) {
        TELIQ_LOG(Error, "There was an error generating the tag");
        mScr.reset();
        return {};
    }
    mScr->loc = loc;
    const std::string json = serializeSecureContentReference();
    mScr.reset();
    if (json.empty()) {
        TELIQ_ASSERT_MSG(false, "There was an error generating the scr string");
        return {};
    }
    return encryption::EncryptionUtils::encrypt(json, mKey, "dir", std::string());
}

std::string ContentEncrypter::serializeSecureContentReference()
{
    TELIQ_ASSERT(!mScr->enc.empty());
    TELIQ_ASSERT(!mScr->aad.empty());
    TELIQ_ASSERT(!mScr->loc.empty());
    TELIQ_ASSERT(!mScr->tag.empty());
    TELIQ_ASSERT(!mScr->key.empty());
    TELIQ_ASSERT(!mScr->iv.empty());
    web::json::value object = web::json::value::object();
    object["enc"] = web::json::value::string(mScr->enc);
    object["aad"] = web::json::value::string(mScr->aad);
    object["loc"] = web::json::value::string(mScr->loc);
    object["tag"] = web::json::value::string(base64URLEncode(mScr->tag));
    object["key"] = web::json::value::string(base64URLEncode(mScr->key));
    object["iv"] = web::json::value::string(base64URLEncode(mScr->iv));
    return object.serialize();
}
