// The client of the access-control-list service: an ACL's key-service
// resource, its incoming links, and the deletion of an incoming link with a
// key-service message carried in the request.
#pragma once

#include "core/encryption/AclRecords.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ICoreFramework;

class IAclAdapter {
public:
    enum AclCallbackResult : int32_t {
        Success = 0,
        FailureBadRequest = 1,
        FailureUnauthorized = 2,
        FailureForbidden = 3,
        FailureNotFound = 4,
        FailureOther = 5,
    };

    using KmsMessageReady = std::function<void(const std::string&, const teliq::Result&)>;
    using KmsMessageProducer = std::function<void(KmsMessageReady)>;

    // Each callback is called exactly once per request.
    virtual ~IAclAdapter() = default;
    virtual void getAclDetails(const std::string& aclId,
        std::function<void(AclCallbackResult, const transport::GetAclDetailsResponse&)> callback) const = 0;
    virtual void getIncomingAclLinks(const std::string& aclId,
        std::function<void(AclCallbackResult, const transport::GetAclLinksResponse&)> callback) const = 0;
    virtual void deleteIncomingAclLink(const std::string& aclId, const std::string& linkedAcl,
        KmsMessageProducer producer,
        std::function<void(AclCallbackResult, const transport::DeleteAclLinkResponse&)> callback)
        = 0;
    // The status and reason of a decrypted key-service answer.
    virtual transport::KmsResponse parseKmsResponse(const std::string& text) const = 0;

    static std::shared_ptr<IAclAdapter> CreateInstance(teliq::handle<ICoreFramework> core);
};
