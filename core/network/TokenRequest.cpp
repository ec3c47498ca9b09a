#include "core/network/TokenRequest.h"

#include "core/runtime/Base64.h"

#include <cpprest/http_client.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace network {

using web::http::oauth2::experimental::oauth2_config;
using web::http::oauth2::experimental::oauth2_exception;
using web::http::oauth2::experimental::oauth2_token;

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TokenRequest authorizationCodeRequest(const std::string& code, const std::string& redirectUri, const std::string& scope)
{
    TokenRequest request;
    request.form = {{"grant_type", "authorization_code"}, {"code", web::uri::encode_data_string(code)},
        {"redirect_uri", web::uri::encode_data_string(redirectUri)}};
    if (!scope.empty())
        request.form.emplace_back("scope", web::uri::encode_data_string(scope));
    return request;
}

TokenRequest refreshTokenRequest(const std::string& refreshToken, const std::string& scope)
{
    TokenRequest request;
    request.form = {{"grant_type", "refresh_token"}, {"refresh_token", web::uri::encode_data_string(refreshToken)}};
    if (!scope.empty())
        request.form.emplace_back("scope", web::uri::encode_data_string(scope));
    return request;
}

TokenRequest clientCredentialsRequest(const std::string& redirectUri, const std::string& scope)
{
    TokenRequest request;
    request.form = {{"grant_type", "client_credentials"}, {"code", "client_credentials"},
        {"redirect_uri", web::uri::encode_data_string(redirectUri)}, {"scope", web::uri::encode_data_string(scope)}};
    return request;
}

std::string formBody(const TokenRequest& request)
{
    std::string body;
    for (const auto& [name, value] : request.form) {
        if (!body.empty())
            body += "&";
        body += name + "=" + value;
    }
    return body;
}

bool tokenHasScope(const oauth2_token& token, const std::string& scope)
{
    const std::string padded = " " + token.scope() + " ";
    return padded.find(" " + scope + " ") != std::string::npos;
}

std::string describeTokenAnswer(const web::json::value& answer)
{
    web::json::value described = web::json::value::object();
    if (answer.is_object()) {
        for (const char* member : {"error", "error_description"}) {
            if (answer.has_field(member) && answer.at(member).is_string())
                described[member] = answer.at(member);
        }
    }
    return described.serialize();
}

oauth2_token parseTokenAnswer(const web::json::value& answer, const std::string& fallbackScope)
{
    oauth2_token token;
    if (!answer.is_object() || !answer.has_field("access_token") || !answer.at("access_token").is_string())
        throw oauth2_exception("response json contains no 'access_token': " + describeTokenAnswer(answer));
    token.set_access_token(answer.at("access_token").as_string());

    std::string type = "bearer";
    if (answer.has_field("token_type") && answer.at("token_type").is_string())
        type = answer.at("token_type").as_string();
    if (lowered(type) != "bearer")
        throw oauth2_exception("only 'token_type=bearer' access tokens are currently supported: " + type);
    token.set_token_type(type);

    if (answer.has_field("refresh_token") && answer.at("refresh_token").is_string())
        token.set_refresh_token(answer.at("refresh_token").as_string());

    token.set_expires_in(oauth2_token::undefined_expiration);
    if (answer.has_field("expires_in")) {
        const auto& expires = answer.at("expires_in");
        if (expires.is_number()) {
            token.set_expires_in(expires.as_number().to_int64());
        } else if (expires.is_string()) {
            std::istringstream in(expires.as_string());
            in.exceptions(std::ios::failbit);
            int64_t seconds = 0;
            in >> seconds;
            token.set_expires_in(seconds);
        }
    }

    if (answer.has_field("scope") && answer.at("scope").is_string())
        token.set_scope(answer.at("scope").as_string());
    else
        token.set_scope(fallbackScope);
    return token;
}

pplx::task<oauth2_token> sendTokenRequest(
    const oauth2_config& config, const TokenRequest& request, CertificateDecision decision)
{
    web::http::client::http_client_config clientConfig;
    clientConfig.set_proxy(config.proxy());
    // A token answer is never followed elsewhere.
    clientConfig.set_max_redirects(0);
    const web::uri endpoint(config.token_endpoint());
    configureTls(clientConfig, endpoint.host(), std::move(decision));

    web::http::http_request httpRequest(web::http::methods::POST);
    httpRequest.set_request_uri(std::string());
    if (!request.trackingId.empty())
        httpRequest.headers().add("TrackingID", request.trackingId);
    if (!config.user_agent().empty())
        httpRequest.headers().add(web::http::header_names::user_agent, config.user_agent());
    if (request.basicAuth) {
        const std::string credentials = web::uri::encode_data_string(config.client_key()) + ":"
            + web::uri::encode_data_string(config.client_secret());
        httpRequest.headers().add(web::http::header_names::authorization, "Basic " + ::base64Encode(credentials));
    }
    // As bytes: the library's text overload reads a char buffer through a byte stream.
    const std::string body = formBody(request);
    httpRequest.set_body(std::vector<unsigned char>(body.begin(), body.end()));
    httpRequest.headers().set_content_type("application/x-www-form-urlencoded");

    auto client = std::make_shared<web::http::client::http_client>(config.token_endpoint(), clientConfig);
    const std::string fallbackScope = config.scope();
    return client->request(httpRequest)
        .then([client](const web::http::http_response& response) { return response.extract_json(); })
        .then([fallbackScope](const web::json::value& answer) { return parseTokenAnswer(answer, fallbackScope); });
}

} // namespace network
