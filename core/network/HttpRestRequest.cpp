// REST calls: sending one attempt and turning its answer into one response
// record (or a redirect).
#include "core/network/HttpRequestManager.h"

#include "core/network/HttpRequest.h"
#include "core/network/MicroServices.h"
#include "core/network/MicroServicesImpl.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/RestResponse.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <optional>

namespace network {

namespace {

bool isJsonContent(const std::string& contentType)
{
    return contentType.find("application/json") != std::string::npos;
}

// The header's value when it is present (names compare without regard to case).
bool findHeader(const web::http::http_headers& headers, const std::string& name, std::string& value)
{
    auto found = headers.find(name);
    if (found == headers.end())
        return false;
    value = found->second;
    return true;
}

// "Retry-After" as a whole number of seconds; an empty value is 0.
bool matchRetryAfter(const web::http::http_headers& headers, uint32_t& seconds)
{
    std::string value;
    if (!findHeader(headers, "Retry-After", value))
        return false;
    if (value.empty()) {
        seconds = 0;
        return true;
    }
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > UINT32_MAX)
            return false;
    }
    seconds = static_cast<uint32_t>(number);
    return true;
}

// The JSON text as bytes: the library's own JSON body reads a char buffer
// through an unsigned char stream, which the sanitizers reject.
std::vector<unsigned char> jsonBody(const web::json::value& body)
{
    const std::string text = body.serialize();
    return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace

std::string joinUrl(const std::string& base, const std::string& path);

// The absolute address of a redirect's location, resolved against the
// address that was redirected; empty when it cannot be resolved.
std::string resolveLocation(const std::string& current, const std::string& location)
{
    try {
        web::uri target(location);
        if (!target.scheme().empty())
            return location;
        web::uri from(current);
        std::string authority = from.scheme() + "://" + from.host();
        if (from.port() > 0)
            authority += ":" + std::to_string(from.port());
        if (location.rfind("//", 0) == 0)
            return from.scheme() + ":" + location;
        if (!location.empty() && location[0] == '/')
            return authority + location;
        std::string directory = from.path();
        auto slash = directory.rfind('/');
        directory = slash == std::string::npos ? "/" : directory.substr(0, slash + 1);
        return authority + directory + location;
    } catch (const std::exception&) {
        return {};
    }
}

std::string joinUrl(const std::string& base, const std::string& path)
{
    if (path.empty())
        return base;
    if (!base.empty() && base.back() == '/' && path.front() == '/')
        return base + path.substr(1);
    if (!base.empty() && base.back() != '/' && path.front() != '/' && path.front() != '?')
        return base + "/" + path;
    return base + path;
}

// A redirect that keeps the connection at least as safe as it was.
bool isAllowedRedirect(const std::string& from, const std::string& to)
{
    try {
        const auto fromScheme = web::uri(from).scheme();
        const auto toScheme = web::uri(to).scheme();
        if (toScheme != "https" && toScheme != "http")
            return false;
        return !(fromScheme == "https" && toScheme == "http");
    } catch (const std::exception&) {
        return false;
    }
}

std::string HttpRequestManager::resolveHost(const std::string& baseUri) const
{
    auto catalog = mMicroServices ? mMicroServices->getHostCatalog() : nullptr;
    if (!catalog || baseUri.empty())
        return baseUri;
    try {
        return catalog->hostLookup(baseUri, {});
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Host lookup failed: ") + e.what());
        return {};
    }
}

void HttpRequestManager::httpRestRequest(const RestRequest& restRequest, const RestCallback& callback)
{
    if (mShuttingDown.load())
        return;
    sendRest(HttpRequest(mDeveloperVersion, mMicroServices, restRequest), callback, Hop{});
}

void HttpRequestManager::httpRestRequest(const HttpRequest& request, const RestCallback& callback)
{
    sendRest(request, callback, Hop{});
}

void HttpRequestManager::sendRest(const HttpRequest& request, const RestCallback& callback, const Hop& hop)
{
    if (mShuttingDown.load())
        return;
    TELIQ_LOG(Debug, request.toString("Making HTTP request"));

    const std::string hostUri = resolveHost(request.getBaseUri());
    if (hostUri.empty()) {
        TELIQ_ASSERT(!hostUri.empty());
        TELIQ_LOG(Error, request.toString("EmptyHostUri"));
        callback(RestResponse::retryErrorWithStatus(0, "", true, request.mRestRequest.trackingId));
        return;
    }

    HttpClientPtr client;
    {
        std::lock_guard<std::mutex> lock(mSharedClientsMutex);
        auto found = mSharedClients.find(hostUri);
        if (found != mSharedClients.end())
            client = found->second;
    }
    if (client && request.mRestRequest.useSharedClient) {
        _httpRestRequest(request, client, callback, hop);
        return;
    }
    HttpRequestConfig config{hostUri, request.mRestRequest.useSharedClient, request.mRestRequest.timeout};
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    createNewSharedHttpClient(config, [weakSelf, request, callback, hop](HttpClientPtr newClient) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->_httpRestRequest(request, newClient, callback, hop);
    });
}

void HttpRequestManager::_httpRestRequest(
    const HttpRequest& request, const HttpClientPtr& client, RestCallback callback, Hop hop)
{
    if (!client) {
        TELIQ_ASSERT(client);
        TELIQ_LOG(Debug, "Don't have an http client.");
        if (mNetworkRestoredTime.load() <= 0) {
            RestResponse response(1509, request.mRestRequest.trackingId, 0, "");
            response.setNetworkInterrupted(true);
            callback(response);
        } else {
            callback(RestResponse(0, request.mRestRequest.trackingId, 0, ""));
        }
        return;
    }
    const web::web_proxy proxy = client->client_config().proxy();
    RestCallback handler = makeRestResponseHandler(request, proxy, callback, hop.redirects);
    if (mShuttingDown.load())
        return;

    const std::string trackingId = request.mRestRequest.trackingId;
    CancellationSourcePtr source;
    try {
        const std::string method = request.getCasablancaMethod();
        source = createCancellationToken();
        web::http::http_request httpRequest(method);
        httpRequest.set_request_uri(hop.hasPath ? hop.path : request.mRestRequest.action);
        if (method == "POST" || method == "PUT" || method == "PATCH") {
            httpRequest.set_body(jsonBody(request.mRestRequest.body));
            httpRequest.headers().set_content_type("application/json");
        }
        addCommonHeaders(httpRequest, trackingId, request.mRestRequest.headers, request.getBaseUri());
        const int64_t startTime = TimeUtils::getNowUTC();
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        ResponseContinuation continuation = [weakSelf, trackingId, handler, request, source, startTime, hop](
                                                pplx::task<web::http::http_response> task) {
            auto self = weakSelf.lock();
            if (!self) {
                observeTask(task);
                return;
            }
            self->onRestResponse(std::move(task), trackingId, handler, request, source, startTime, hop);
        };
        overrideable::g_casablancaHttpRequestFunc(client, httpRequest, source, request, continuation);
    } catch (const std::exception& e) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(Warn, "Failed to create HTTP client for URI " + redactUrl(request.getBaseUri()) + " " + e.what());
        handleRestError(handler,
            RestResponse::retryErrorWithStatus(1506, std::string("GenericException: ") + e.what(), false, trackingId));
    } catch (...) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(Warn, "Failed to create HTTP client for URI " + redactUrl(request.getBaseUri()));
        handleRestError(handler, RestResponse::retryErrorWithStatus(1506, "", false, ""));
    }
}

void HttpRequestManager::onRestResponse(pplx::task<web::http::http_response> task, const std::string& trackingId,
    const RestCallback& handler, const HttpRequest& request, const CancellationSourcePtr& source, int64_t startTime,
    const Hop& hop)
{
    const bool disconnected = isDisconnected(startTime);
    removeCancellationToken(source);
    try {
        web::http::http_response response = task.get();
        const std::string contentType = response.headers().content_type();
        const auto status = response.status_code();
        if (status >= 200 && status <= 299) {
            if (isJsonContent(contentType)) {
                handleHttpSuccessResponse(trackingId, response, request, handler, startTime);
            } else {
                RestResponse record(status, request.mRestRequest.trackingId, 0, "");
                record.setNetworkInterrupted(disconnected);
                handler(record);
            }
        } else {
            handleHttpNotSuccessResponse(response, request, handler, startTime, hop);
        }
    } catch (const web::http::http_exception& e) {
        const int code = e.error_code().value();
        if (code == static_cast<int>(std::errc::operation_canceled)) {
            if (mShuttingDown.load()) {
                TELIQ_LOG(Error, request.toString("Http operation cancellation during shutdown"));
                return;
            }
            TELIQ_LOG(Error, request.toString("Http operation cancellation"));
            RestResponse record(static_cast<uint16_t>(code & 0xffff), "", 0, "");
            record.setNetworkInterrupted(disconnected);
            handleRestError(handler, record);
        } else if (isCertificateVerifyFailure(code)) {
            TELIQ_LOG(Error,
                std::string("HTTP request was canceled because the request failed the ssl verification check: ")
                    + e.what());
            auto record = RestResponse::retryErrorWithStatus(static_cast<uint16_t>(code & 0xffff), "", true, "");
            record.setSslError(true);
            record.setNetworkInterrupted(disconnected);
            handleRestError(handler, record);
        } else {
            TELIQ_LOG(Debug, request.toString("Failed to create HTTP request", {{"exception", e.what()}}));
            const std::string base = request.getBaseUri();
            if (mMicroServices)
                mMicroServices->markFailed(request.mRestRequest.service, base);
            removeSharedClient(base);
            auto record
                = RestResponse::retryErrorWithStatus(static_cast<uint16_t>(code & 0xffff), e.what(), false, trackingId);
            record.setNetworkInterrupted(disconnected);
            handleRestError(handler, record);
        }
    } catch (const web::json::json_exception& e) {
        TELIQ_LOG(Debug,
            request.toString(
                "Failed to create HTTP request", {{"exception", e.what()}, {"wasDisconnected", disconnected}}));
        auto record
            = RestResponse::retryErrorWithStatus(1505, std::string("JsonException: ") + e.what(), false, trackingId);
        record.setNetworkInterrupted(disconnected);
        handleRestError(handler, record);
    } catch (const std::exception& e) {
        TELIQ_LOG(Debug,
            request.toString(
                "Failed to create HTTP request", {{"exception", e.what()}, {"wasDisconnected", disconnected}}));
        auto record
            = RestResponse::retryErrorWithStatus(1506, std::string("GenericException: ") + e.what(), false, trackingId);
        record.setNetworkInterrupted(disconnected);
        handleRestError(handler, record);
    } catch (...) {
        TELIQ_LOG(Debug, request.toString("Failed to create HTTP client", {{"wasDisconnected", disconnected}}));
        auto record = RestResponse::retryErrorWithStatus(1506, "", false, "");
        record.setNetworkInterrupted(disconnected);
        handleRestError(handler, record);
    }
}

void HttpRequestManager::handleHttpSuccessResponse(const std::string& trackingId,
    const web::http::http_response& response, const HttpRequest& request, RestCallback handler, int64_t startTime)
{
    try {
        auto headers = convertResponseHeaders(response.headers());
        auto telemetry = mNetworkTelemetry;
        std::weak_ptr<HttpRequestManager> weakSelf = weak_from_this();
        web::http::http_response copy = response;
        copy.extract_json(false).then(
            [weakSelf, handler, request, headers, trackingId, telemetry, startTime](pplx::task<web::json::value> body) {
                auto self = weakSelf.lock();
                if (!self) {
                    observeTask(body);
                    return;
                }
                const bool disconnected = self->isDisconnected(startTime);
                const uint64_t retries = request.mTotalRetryCount;
                std::optional<RestResponse> record;
                try {
                    record.emplace(body.get(), trackingId, 200, false);
                    record->setHeaders(headers);
                } catch (const web::json::json_exception& e) {
                    TELIQ_LOG(Error, std::string("JSON exception when parsing json: ") + e.what());
                    const std::string text = std::string("JsonException: ") + e.what();
                    if (!disconnected && telemetry)
                        telemetry->reportError(request, 1505, true, text, 0);
                    RestResponse failure(1505, trackingId, retries, text);
                    failure.setNetworkInterrupted(disconnected);
                    handleRestError(handler, failure);
                    return;
                } catch (const std::exception& e) {
                    TELIQ_LOG(Error, std::string("Generic exception when parsing json: ") + e.what());
                    const std::string text = std::string("GenericException: ") + e.what();
                    if (!disconnected && telemetry)
                        telemetry->reportError(request, 1506, true, text, 0);
                    RestResponse failure(1506, trackingId, retries, text);
                    failure.setNetworkInterrupted(disconnected);
                    handleRestError(handler, failure);
                    return;
                }
                handleRestError(handler, *record);
            });
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Generic exception when creating json parser task: ") + e.what());
        RestResponse failure(1508, trackingId, request.mTotalRetryCount, std::string("GenericException: ") + e.what());
        failure.setNetworkInterrupted(isDisconnected(startTime));
        handleRestError(handler, failure);
    }
}

void HttpRequestManager::handleHttpNotSuccessResponse(const web::http::http_response& response,
    const HttpRequest& request, const RestCallback& handler, int64_t startTime, const Hop& hop)
{
    const auto status = response.status_code();
    const std::string& trackingId = request.mRestRequest.trackingId;
    TELIQ_LOG(Debug,
        "Status code: " + std::to_string(status) + " " + (response.body() ? "1" : "0") + " " + trackingId
            + " startTime: " + std::to_string(startTime));

    if (status >= 500 && status <= 504) {
        TELIQ_LOG(Error, request.toString("Received HTTP 50X"));
        handleJsonNotSuccessBody(request, response, handler, true, true, startTime);
        return;
    }
    if (status == 301 || status == 302 || status == 307 || status == 308) {
        std::string location;
        if (!findHeader(response.headers(), "location", location)) {
            TELIQ_LOG(Warn, "Received temporary redirect, but found no location in header. " + std::to_string(status));
            handleJsonNotSuccessBody(request, response, handler, true, false, startTime);
            return;
        }
        const std::string current = joinUrl(request.getBaseUri(), hop.hasPath ? hop.path : request.mRestRequest.action);
        const std::string target = resolveLocation(current, location);
        std::string refusal;
        if (hop.redirects + 1 > kMaxRedirects)
            refusal = "Too many redirects";
        else if (target.empty() || !isAllowedRedirect(current, target))
            refusal = "Refused redirect to " + redactUrl(target.empty() ? location : target);
        if (!refusal.empty()) {
            TELIQ_LOG(Warn, refusal + " (" + std::to_string(status) + ")");
            handleRestError(handler, RestResponse(status, trackingId, 0, refusal));
            return;
        }
        auto [base, path] = getBaseAndPathFromUrl(target);
        HttpRequest redirected(request);
        redirected.redirect(base);
        sendRest(redirected, handler, Hop{hop.redirects + 1, "/" + path, true});
        return;
    }
    if (status == 429) {
        uint32_t seconds = 0;
        if (matchRetryAfter(response.headers(), seconds)) {
            handler(RestResponse(429, trackingId, seconds, ""));
            return;
        }
        TELIQ_LOG(Debug, "Received too many requests response but no Retry-After header found.");
        handleJsonNotSuccessBody(request, response, handler, true, false, startTime);
        return;
    }
    handleJsonNotSuccessBody(request, response, handler, false, false, startTime);
}

void HttpRequestManager::handleJsonNotSuccessBody(const HttpRequest& request, const web::http::http_response& response,
    RestCallback handler, bool retryable, bool forcedReport, int64_t startTime)
{
    const bool disconnected = isDisconnected(startTime);
    const auto status = response.status_code();
    TELIQ_LOG(Warn, "Reporting telemetry for error: " + std::to_string(status));
    auto headers = convertResponseHeaders(response.headers());
    const std::string contentType = response.headers().content_type();
    const std::string trackingId = request.mRestRequest.trackingId;

    if (isJsonContent(contentType)) {
        std::weak_ptr<HttpRequestManager> weakSelf = weak_from_this();
        web::http::http_response copy = response;
        copy.extract_json(false).then([weakSelf, forcedReport, handler, status, trackingId, request, retryable,
                                          headers](pplx::task<web::json::value> body) {
            auto self = weakSelf.lock();
            if (!self) {
                observeTask(body);
                return;
            }
            const uint64_t retries = request.mTotalRetryCount;
            std::optional<RestResponse> record;
            try {
                record.emplace(body.get(), trackingId, status, retryable);
                record->setHeaders(headers);
            } catch (const web::json::json_exception& e) {
                TELIQ_LOG(Error, std::string("JSON exception when parsing json/invoking lambda: ") + e.what());
                handleRestError(
                    handler, RestResponse(1505, trackingId, retries, std::string("JsonException: ") + e.what()));
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, std::string("Generic exception when parsing json/invoking lambda: ") + e.what());
                handleRestError(
                    handler, RestResponse(1506, trackingId, retries, std::string("GenericException: ") + e.what()));
            }
            if (!record) {
                if (self->mNetworkTelemetry)
                    self->mNetworkTelemetry->reportError(request, status, forcedReport, "", 0);
                return;
            }
            if (self->mNetworkTelemetry)
                self->mNetworkTelemetry->reportError(
                    request, status, forcedReport, record->message(), record->errorCode());
            handleRestError(handler, *record);
        });
        return;
    }

    if (mNetworkTelemetry)
        mNetworkTelemetry->reportError(request, status, forcedReport, "", 0);
    TELIQ_LOG(Warn, request.toString("Status Code Recieved", {{"statusCode", static_cast<int>(status)}}));
    auto record = RestResponse::retryErrorWithStatus(status, "", false, trackingId);
    record.setNetworkInterrupted(disconnected);
    handleRestError(handler, record);
}

} // namespace network
