// The access-control-list adapter over the network front. It keeps no state
// beyond the network front's handle; every request step holds it weakly.
#pragma once

#include "core/encryption/IAclAdapter.h"
#include "core/encryption/KmsMessageRefreshHelper.h"

class AclAdapter : public IAclAdapter, public KmsMessageRefreshHelper<AclAdapter> {
public:
    explicit AclAdapter(const teliq::handle<network::INetworkManager>& networkManager);

    void getAclDetails(const std::string& aclId,
        std::function<void(AclCallbackResult, const transport::GetAclDetailsResponse&)> callback) const override;
    void getIncomingAclLinks(const std::string& aclId,
        std::function<void(AclCallbackResult, const transport::GetAclLinksResponse&)> callback) const override;
    void deleteIncomingAclLink(const std::string& aclId, const std::string& linkedAcl, KmsMessageProducer producer,
        std::function<void(AclCallbackResult, const transport::DeleteAclLinkResponse&)> callback) override;
    transport::KmsResponse parseKmsResponse(const std::string& text) const override;

    network::RestRequest createGetRequest(const std::string& path) const;
    static void parseDeleteAclLinkResponse(const web::json::value& body, transport::DeleteAclLinkResponse& record);
    // 400, 401, 403 and 404 by name, 200 as success, anything else (a
    // failure without an HTTP status is 1503) as FailureOther.
    static AclCallbackResult mapStatus(const network::RestResponse& response);

private:
    // Sends a read; the step gets the response, or a failed one when the
    // adapter or the network front is gone.
    void sendRead(const network::RestRequest& request, std::function<void(const network::RestResponse&)> step) const;

    teliq::handle<network::INetworkManager> mNetworkManager;
};
