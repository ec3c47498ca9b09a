#include "core/runtime/Base64.h"

#include <cjose/base64.h>
#include <cjose/util.h>

namespace {

using Encoder = bool (*)(const uint8_t*, const size_t, char**, size_t*, cjose_err*);

std::string encodeWith(Encoder encoder, const unsigned char* data, std::size_t length)
{
    if (data == nullptr || length == 0)
        return std::string();
    char* output = nullptr;
    size_t outputLength = 0;
    cjose_err err{};
    if (!encoder(data, length, &output, &outputLength, &err) || output == nullptr)
        return std::string();
    std::string text(output, outputLength);
    cjose_get_dealloc()(output);
    return text;
}

} // namespace

std::string base64Encode(const unsigned char* data, int32_t length)
{
    if (length <= 0)
        return std::string();
    return encodeWith(cjose_base64_encode, data, static_cast<std::size_t>(length));
}

std::string base64Encode(const std::vector<unsigned char>& bytes)
{
    return encodeWith(cjose_base64_encode, bytes.data(), bytes.size());
}

std::string base64Encode(const std::string& text)
{
    return encodeWith(cjose_base64_encode, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string base64URLEncode(const std::vector<unsigned char>& bytes)
{
    return encodeWith(cjose_base64url_encode, bytes.data(), bytes.size());
}

std::vector<unsigned char> base64Decode(const std::string& text)
{
    if (text.empty())
        return {};
    std::string padded(text);
    while (padded.size() % 4 != 0)
        padded.push_back('=');
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    cjose_err err{};
    if (!cjose_base64_decode(padded.c_str(), padded.size(), &output, &outputLength, &err) || output == nullptr)
        return {};
    std::vector<unsigned char> bytes(output, output + outputLength);
    cjose_get_dealloc()(output);
    return bytes;
}
