// Helpers of the shared-files manager's steps.
#pragma once

#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/runtime/Handle.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sharedcontent::detail {

// Runs one step of a chain; a handle whose object is gone (logged by the
// handle) ends the step instead of escaping into the HTTP library's threads.
template <class Step> void guarded(Step&& step)
{
    try {
        step();
    } catch (const teliq::expired_reference_exception&) {
    }
}

// Encrypts each piece on its way out. A piece the cipher cannot encrypt
// stops the transfer: plain bytes never leave in its place.
inline std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> encryptingTransform(
    const std::shared_ptr<IContentEncrypter>& encrypter)
{
    return [encrypter](const std::vector<unsigned char>& plain) {
        auto sealed = encrypter->encrypt(plain);
        if (sealed.size() != plain.size())
            throw std::runtime_error("content encryption failed");
        return sealed;
    };
}

// Decrypts each downloaded piece; a piece that does not decrypt stops the
// transfer, and the file is removed.
inline std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> decryptingTransform(
    const std::shared_ptr<IContentDecrypter>& decrypter)
{
    return [decrypter](const std::vector<unsigned char>& sealed) {
        auto plain = decrypter->decrypt(sealed);
        if (plain.size() != sealed.size())
            throw std::runtime_error("content decryption failed");
        return plain;
    };
}

} // namespace sharedcontent::detail
