#include "core/encryption/DatabaseKeyWrap.h"

#include "core/encryption/EncryptionUtils.h"
#include "core/runtime/Base64.h"
#include "core/runtime/RootLogger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace encryption {

namespace {

// Key files written by every version so far open with these values.
const char kDefaultEncryptionKey[] = "GwsH7XyjC2WyTOQRwCRd4OG35DJWeOrFAX69/lHYdfoddtQO";
const unsigned char kDefaultInitVector[16]
    = {0xdf, 0x2b, 0x76, 0x7a, 0x8d, 0x45, 0xda, 0xeb, 0x51, 0x46, 0x87, 0x39, 0x0b, 0xf1, 0x6b, 0x51};

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

KeyWrapSettings& currentSettings()
{
    static KeyWrapSettings settings = defaultKeyWrapSettings();
    return settings;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

bool runCipher(bool encrypting, const std::vector<unsigned char>& input, const std::string& userDatabaseName,
    std::vector<unsigned char>& output)
{
    const EVP_CIPHER* cipher = EVP_aes_128_cbc();
    const std::vector<unsigned char> iv = initVector();
    if (!checkCipherIVLength(cipher, iv.size()))
        return false;
    std::vector<unsigned char> key = transform(userDatabaseName);
    if (key.size() < 16) {
        OPENSSL_cleanse(key.data(), key.size());
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    std::vector<unsigned char> buffer(input.size() + 32);
    int written = 0;
    int finalWritten = 0;
    bool ok = context
        && EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypting ? 1 : 0) == 1
        && EVP_CipherUpdate(context.get(), buffer.data(), &written, input.data(), static_cast<int>(input.size())) == 1
        && EVP_CipherFinal_ex(context.get(), buffer.data() + written, &finalWritten) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return false;
    }
    buffer.resize(static_cast<size_t>(written + finalWritten));
    output = std::move(buffer);
    return true;
}

} // namespace

KeyWrapSettings defaultKeyWrapSettings()
{
    return KeyWrapSettings{kDefaultEncryptionKey,
        std::vector<unsigned char>(std::begin(kDefaultInitVector), std::end(kDefaultInitVector))};
}

KeyWrapSettings keyWrapSettings()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    return currentSettings();
}

bool setKeyWrapSettings(const KeyWrapSettings& settings)
{
    auto decoded = base64Decode(settings.encryptionKey);
    const bool valid = settings.encryptionKey.size() == 48 && decoded.size() == 36 && settings.initVector.size() == 16;
    OPENSSL_cleanse(decoded.data(), decoded.size());
    if (!valid) {
        TELIQ_LOG(Error, "Ignoring database key wrap settings of the wrong form.");
        return false;
    }
    std::lock_guard<std::mutex> lock(settingsMutex());
    currentSettings() = settings;
    return true;
}

std::string encryptionKey()
{
    return keyWrapSettings().encryptionKey;
}

std::vector<unsigned char> initVector()
{
    return keyWrapSettings().initVector;
}

std::vector<unsigned char> transform(const std::string& text)
{
    std::vector<unsigned char> key = base64Decode(encryptionKey());
    for (size_t i = 0; i < key.size() && i < text.size(); ++i)
        key[i] ^= static_cast<unsigned char>(text[i]);
    return key;
}

std::vector<unsigned char> wrapDatabaseKey(const std::vector<unsigned char>& plain, const std::string& userDatabaseName)
{
    std::vector<unsigned char> wrapped;
    if (!runCipher(true, plain, userDatabaseName, wrapped))
        return {};
    return wrapped;
}

bool unwrapDatabaseKey(
    const std::vector<unsigned char>& wrapped, const std::string& userDatabaseName, std::vector<unsigned char>& plain)
{
    return runCipher(false, wrapped, userDatabaseName, plain);
}

bool writeWrappedKeyFile(const std::string& path, const std::vector<unsigned char>& wrapped)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // An existing file keeps its mode through O_CREAT; narrow it first.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    size_t done = 0;
    while (ok && done < wrapped.size()) {
        const ssize_t n = ::write(fd, wrapped.data() + done, wrapped.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

} // namespace encryption
