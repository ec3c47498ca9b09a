#include "core/network/OAuth2TokenScopeReducer.h"

#include "core/network/TokenRequest.h"
#include "core/runtime/Guid.h"

#include <cpprest/uri_builder.h>

namespace network {

const std::string scope_reduction_grant = "urn:norvane:oauth:grant-type:scope-reduction";

namespace {

// Query encoding: what a URI query may not hold, and "&", ";", "=", "%", "+".
std::string queryEncoded(const std::string& name, const std::string& value)
{
    web::uri_builder builder;
    builder.append_query(name, value, true);
    const std::string query = builder.query();
    return query.substr(query.find('=') + 1);
}

} // namespace

oauth2_token_scope_reducer::oauth2_token_scope_reducer(const web::http::oauth2::experimental::oauth2_token& token,
    const web::http::oauth2::experimental::oauth2_config& config, CertificateDecision certificateCheck)
    : mToken(token)
    , mConfig(config)
    , mCertificateCheck(std::move(certificateCheck))
{
}

pplx::task<web::http::oauth2::experimental::oauth2_token> oauth2_token_scope_reducer::create_reduced_scoped_token()
{
    TokenRequest request;
    request.form = {
        {"grant_type", queryEncoded("grant_type", scope_reduction_grant)},
        {"token", queryEncoded("token", mToken.access_token())},
        {"scope", web::uri::encode_data_string(mConfig.scope())},
        {"client_id", web::uri::encode_data_string(mConfig.client_key())},
        {"client_secret", web::uri::encode_data_string(mConfig.client_secret())},
    };
    // The client identity travels in the form.
    request.basicAuth = false;
    // Exchanges are told apart from the client's REST traffic by their prefix.
    request.trackingId = "ITCLIENT_" + teliq::guid::generateGuidString();
    return sendTokenRequest(mConfig, request, mCertificateCheck);
}

} // namespace network
