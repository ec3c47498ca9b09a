// Whole files through the content ciphers, streamed in pieces so that memory
// does not grow with the file.
#pragma once

#include <cstddef>
#include <string>

class IContentDecrypter;
class IContentEncrypter;

namespace encryption {

constexpr size_t kFileChunkSize = size_t(1) << 20;

// Encrypts the file into `encryptedPath` (replaced). False, with the output
// removed, when a read, a write or the cipher fails. The caller then asks the
// encrypter for its reference.
bool encryptFile(IContentEncrypter& encrypter, const std::string& plainPath, const std::string& encryptedPath,
    size_t chunkSize = kFileChunkSize);

// Decrypts the file into `plainPath` (replaced) and checks the GCM tag
// before reporting success. False, with the output removed, when a read, a
// write or the cipher fails or the content is not authentic (tampered,
// truncated or under another key).
bool decryptFile(IContentDecrypter& decrypter, const std::string& encryptedPath, const std::string& plainPath,
    size_t chunkSize = kFileChunkSize);

} // namespace encryption
