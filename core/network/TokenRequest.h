// One request to the identity broker's token address: a form-encoded POST
// sent over the HTTP client's TLS layer with the given certificate policy,
// and the JSON answer read into a token.
//
// Failures come as the HTTP library's exceptions. Their texts never carry a
// token: an answer without a usable token is described by its "error" and
// "error_description" members alone.
#pragma once

#include "core/network/TlsVerification.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>
#include <cpprest/oauth2.h>

#include <string>
#include <utility>
#include <vector>

namespace network {

struct TokenRequest {
    // Name and value pairs, already encoded, in sending order.
    std::vector<std::pair<std::string, std::string>> form;
    // Client identity in an HTTP Basic "Authorization" header; else the
    // caller puts it in the form.
    bool basicAuth = true;
    // Sent as "TrackingID" when not empty.
    std::string trackingId;
};

// The grants, their values encoded as the HTTP library's OAuth 2 client does;
// the scope is sent only when not empty.
TokenRequest authorizationCodeRequest(
    const std::string& code, const std::string& redirectUri, const std::string& scope);
TokenRequest refreshTokenRequest(const std::string& refreshToken, const std::string& scope);
// Carries "code" and "redirect_uri" too, as the identity broker expects.
TokenRequest clientCredentialsRequest(const std::string& redirectUri, const std::string& scope);

// The form body: name "=" value joined by "&".
std::string formBody(const TokenRequest& request);

// Sends the request to the configuration's token endpoint with its user
// agent and proxy; the task yields the answer's token, its scope defaulting
// to the configuration's.
pplx::task<web::http::oauth2::experimental::oauth2_token> sendTokenRequest(
    const web::http::oauth2::experimental::oauth2_config& config, const TokenRequest& request,
    CertificateDecision decision);

// The token of an answer; throws oauth2_exception when it has no access
// token or a token type other than bearer.
web::http::oauth2::experimental::oauth2_token parseTokenAnswer(
    const web::json::value& answer, const std::string& fallbackScope);

// Whether the token's scope lists the scope.
bool tokenHasScope(const web::http::oauth2::experimental::oauth2_token& token, const std::string& scope);

// What may be logged of an answer: its "error" and "error_description".
std::string describeTokenAnswer(const web::json::value& answer);

} // namespace network
