// Encrypts one piece of content, fed in order, and yields its secure content
// reference as a JWE under the room key.
#pragma once

#include <string>
#include <vector>

class IContentEncrypter {
public:
    // The ciphertext of the next piece, as long as the piece; empty on failure.
    virtual std::vector<unsigned char> encrypt(const std::vector<unsigned char>& plain) = 0;
    // Finishes the content and returns its reference with the tag and the
    // location, once; "" on failure.
    virtual std::string getSecureContentReference(const std::string& loc) = 0;
    virtual ~IContentEncrypter() = default;
};
