// The content key applied locally, with no key-service round trip: texts
// (message texts, room titles, file names) to and from compact JWE, and the
// file ciphers. The encryption adapter's operations of the same names
// forward here.
#pragma once

#include <memory>
#include <string>

class IContentDecrypter;
class IContentEncrypter;

namespace model {
class EncryptionKey;
}

namespace encryption {

// Compact JWE ("dir", "A256GCM", no "kid") of the whole text; "" without a key.
std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key);

// Strict: only a JWE that decrypts under the key succeeds. Text that is not
// a JWE is never reported as decrypted. An empty text gives true and "".
bool decryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key, std::string& output);

// Empty unless the reference decrypts, parses and sets up the cipher.
std::shared_ptr<IContentDecrypter> createContentDecrypter(
    const std::string& encryptedScr, const std::shared_ptr<model::EncryptionKey>& key);
// Empty without a usable key or when the cipher cannot be set up.
std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key);

} // namespace encryption
