// One scope-reduction exchange: the access token of a general token is
// traded at the token address for a token of the configuration's scope.
#pragma once

#include "core/network/TlsVerification.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/oauth2.h>

#include <string>

namespace network {

// Grant type of the exchange.
extern const std::string scope_reduction_grant;

class oauth2_token_scope_reducer {
public:
    oauth2_token_scope_reducer(const web::http::oauth2::experimental::oauth2_token& token,
        const web::http::oauth2::experimental::oauth2_config& config, CertificateDecision certificateCheck);

    // The reduced token; nothing is stored. The task fails with the HTTP
    // library's exceptions (see TokenRequest.h).
    pplx::task<web::http::oauth2::experimental::oauth2_token> create_reduced_scoped_token();

private:
    web::http::oauth2::experimental::oauth2_token mToken;
    web::http::oauth2::experimental::oauth2_config mConfig;
    CertificateDecision mCertificateCheck;
};

} // namespace network
