#include "core/encryption/SecureContentReference.h"

#include <cjose/base64.h>
#include <openssl/crypto.h>

#include <cstdlib>

SecureContentReference::SecureContentReference(const std::string& enc_, const std::string& key_, const std::string& iv_,
    const std::string& aad_, const std::string& loc_, const std::string& tag_)
    : enc(enc_)
    , key(stringToBuffer(key_))
    , iv(stringToBuffer(iv_))
    , aad(aad_)
    , tag(stringToBuffer(tag_))
    , loc(loc_)
{
}

SecureContentReference::~SecureContentReference()
{
    OPENSSL_cleanse(key.data(), key.size());
}

std::vector<unsigned char> SecureContentReference::stringToBuffer(const std::string& base64Url)
{
    if (base64Url.empty())
        return {};
    uint8_t* output = nullptr;
    size_t length = 0;
    cjose_err err{};
    if (!cjose_base64url_decode(base64Url.data(), base64Url.size(), &output, &length, &err) || !output)
        return {};
    std::vector<unsigned char> bytes(output, output + length);
    OPENSSL_cleanse(output, length);
    std::free(output);
    return bytes;
}
