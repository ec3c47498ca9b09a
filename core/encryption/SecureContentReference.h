// What describes one piece of encrypted content: the cipher name, the
// content's own key and IV, the additional authenticated data, the GCM tag
// and the content's location. Travels between clients only as a JWE under
// the room key.
#pragma once

#include <string>
#include <vector>

class SecureContentReference {
public:
    // key, iv and tag are base64url texts; text that does not decode gives no bytes.
    SecureContentReference(const std::string& enc_, const std::string& key_, const std::string& iv_,
        const std::string& aad_, const std::string& loc_, const std::string& tag_);
    ~SecureContentReference();

    static std::vector<unsigned char> stringToBuffer(const std::string& base64Url);

    std::string enc;
    std::vector<unsigned char> key;
    std::vector<unsigned char> iv;
    // Fed to GCM byte for byte as the text stands.
    std::string aad;
    std::vector<unsigned char> tag;
    std::string loc;
};
