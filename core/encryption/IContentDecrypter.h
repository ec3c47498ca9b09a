// Decrypts one piece of content, fed in order, described by a secure content
// reference.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SecureContentReference;

class IContentDecrypter {
public:
    // The plain bytes of the next piece; empty on failure or for an empty piece.
    virtual std::vector<unsigned char> decrypt(const std::vector<unsigned char>& encrypted) = 0;
    // The reference's location; "" without a reference.
    virtual std::string getContentUrl() = 0;
    virtual ~IContentDecrypter() = default;
    virtual bool parseSecureContentReference(const std::string& json) = 0;
    virtual std::shared_ptr<SecureContentReference> getSecureContentReference() = 0;
    // After the last piece: checks the GCM tag over everything decrypted.
    // Only a true result makes the decrypted content trustworthy; the
    // decrypter takes no more pieces afterwards.
    virtual bool finish() = 0;
};
