// The records the access-control-list adapter hands to its callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

struct GetAclDetailsResponse {
    // The URL of the ACL's key-service resource.
    std::string kmsResourceUrl;
};

struct AclLink {
    std::string aclUrl;
    std::string linkedAclUrl;
    std::string linkType;
};

struct GetAclLinksResponse {
    std::vector<AclLink> links;
};

struct DeleteAclLinkResponse {
    // The key-service answer, still encrypted.
    std::string kmsMessage;
    // The service's own message.
    std::string message;
};

struct KmsResponse {
    int32_t status = 0;
    std::string reason;
};

} // namespace transport
