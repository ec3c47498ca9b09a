// Base64 through cjose's encoder and decoder. Failures are silent: the
// encoders give "" and the decoder an empty vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Standard alphabet with "=" padding; "" for no bytes or a negative length.
std::string base64Encode(const unsigned char* data, int32_t length);
std::string base64Encode(const std::vector<unsigned char>& bytes);
std::string base64Encode(const std::string& text);

// Standard base64 whose padding may be missing; empty for empty or undecodable text.
std::vector<unsigned char> base64Decode(const std::string& text);

// URL-safe alphabet without padding.
std::string base64URLEncode(const std::vector<unsigned char>& bytes);
