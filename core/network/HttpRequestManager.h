// The HTTP client: every REST call, download and upload of the core, on HTTP
// clients shared per base address. Owned by the network front; every
// continuation holds it weakly and ends silently once it is gone.
#pragma once

#include "core/network/HttpRequestConfig.h"
#include "core/network/IHttpRequestManager.h"
#include "core/runtime/Guid.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/containerstream.h>
#include <cpprest/http_client.h>
#include <cpprest/oauth2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ITimerManager;

namespace cert {
class CertificateContext;
struct CertificateChainInfo;
} // namespace cert

namespace network {

class MicroServices;
class ProxyManager;
class IAuthenticationManager;
class NetworkTelemetry;
class HttpRequest;

using HttpClientPtr = std::shared_ptr<web::http::client::http_client>;
using CancellationSourcePtr = std::shared_ptr<pplx::cancellation_token_source>;
using ResponseContinuation = std::function<void(pplx::task<web::http::http_response>)>;
using OutputStreamPtr = std::shared_ptr<Concurrency::streams::basic_ostream<unsigned char>>;
using ByteTransform = std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)>;

// Collects a finished task's error: pplx kills the program over an error nobody observed.
template <typename T> void observeTask(const pplx::task<T>& task) noexcept
{
    try {
        task.wait();
    } catch (...) {
    }
}

// (client, request, cancellation source, REST request record, response continuation)
using CasablancaHttpRequestFunc = std::function<void(const HttpClientPtr&, const web::http::http_request&,
    const CancellationSourcePtr&, const HttpRequest&, const ResponseContinuation&)>;
// (client, request, cancellation source, transfer request, response continuation)
using CasablancaDownloadFunc = std::function<void(const HttpClientPtr&, const web::http::http_request&,
    const CancellationSourcePtr&, const DataTransferRequest&, const ResponseContinuation&)>;

void defaultCasablancaHttpRequestFunc(const HttpClientPtr& client, const web::http::http_request& request,
    const CancellationSourcePtr& source, const HttpRequest& restRequest, const ResponseContinuation& continuation);
void defaultCasablancaDownloadFunc(const HttpClientPtr& client, const web::http::http_request& request,
    const CancellationSourcePtr& source, const DataTransferRequest& transfer, const ResponseContinuation& continuation);

namespace overrideable {
extern CasablancaHttpRequestFunc g_casablancaHttpRequestFunc;
extern CasablancaDownloadFunc g_casablancaDownloadFunc;
} // namespace overrideable

extern const std::string TRACKINGID_STRING;

// (base, path): "scheme://host[:port]/" and the rest of the address without
// its leading "/"; two empty texts when the address cannot be parsed.
std::pair<std::string, std::string> getBaseAndPathFromUrl(const std::string& url);
std::vector<std::pair<std::string, std::string>> convertResponseHeaders(const web::http::http_headers& headers);
// Calls the callback; whatever it throws is logged and swallowed.
void handleRestError(std::function<void(const RestResponse&)> callback, RestResponse response);
// The address without user information, query and fragment, for log lines
// (transfer addresses carry credentials in their query).
std::string redactUrl(const std::string& url);

class HttpRequestManager : public IHttpRequestManager, public std::enable_shared_from_this<HttpRequestManager> {
public:
    // Consecutive redirects of one call or transfer; a token refresh after a
    // redirect counts as one more.
    static constexpr unsigned kMaxRedirects = 10;
    static constexpr size_t kChunkSize = 65536;

    HttpRequestManager(std::shared_ptr<MicroServices> microServices, std::shared_ptr<ProxyManager> proxyManager,
        std::shared_ptr<IAuthenticationManager> authenticationManager,
        std::shared_ptr<NetworkTelemetry> networkTelemetry, std::shared_ptr<ITimerManager> timerManager,
        bool developerVersion, std::string applicationVersion);
    ~HttpRequestManager() override;

    void httpRestRequest(const RestRequest& request, const RestCallback& callback) override;
    void httpRestRequest(const HttpRequest& request, const RestCallback& callback);
    void downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback) override;
    void downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback) override;
    void uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback) override;
    void uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback) override;
    void setDeviceUrl(const std::string& url) override;
    std::string getDeviceUrl() override;
    void clearSharedHTTPClients() override;
    void shutdown() override;
    void registerNetworkDebugger(NetworkDebugger debugger) override;
    void onNetworkEventHappened(NetworkEvent event) override;

    void createNewSharedHttpClient(const HttpRequestConfig& config, std::function<void(HttpClientPtr)> callback);
    void createHttpConfig(
        const HttpRequestConfig& config, std::function<void(const web::http::client::http_client_config&)> callback);
    void removeSharedClient(const std::string& baseAddress);

    CancellationSourcePtr createCancellationToken();
    void removeCancellationToken(const CancellationSourcePtr& source);
    // Caller's headers, then the device address (catalogue hosts only), the
    // tracking id and the user agent.
    void addCommonHeaders(web::http::http_request& request, const std::string& trackingId,
        const std::map<std::string, std::string>& headers, const std::string& targetAddress);
    static std::string logCdnTrackingHeader(web::http::http_headers& headers, const std::string& url);

    // The state of one download across its attempts: the caller's callback
    // (its final call made once), the output file and whether a piece was lost.
    struct DownloadState;

    // Reads the body piece by piece into the file or to the callback; true
    // when the body ran out with every piece delivered, false after a failure
    // that was already reported.
    pplx::task<bool> downloadContentInChunks(Concurrency::streams::basic_istream<unsigned char> bodyStream,
        size_t chunkSize, size_t bytesReceived, uint64_t contentLength, const std::string& remoteUri,
        const OutputStreamPtr& fileStream, const std::shared_ptr<DownloadState>& state,
        const ByteTransform& contentTransform);

    // At process exit: cancels the requests in flight and drops every
    // connection while the HTTP library's threads still run.
    void releaseForExit();

    // For tests and diagnostics.
    size_t outstandingRequestCount();
    bool hasSharedClient(const std::string& baseAddress);
    int64_t networkRestoredTime() const { return mNetworkRestoredTime.load(); }

private:
    // Where a REST attempt is in a chain of redirects.
    struct Hop {
        unsigned redirects = 0;
        // The path of a redirect target; empty for the request's own path.
        std::string path;
        bool hasPath = false;
    };

    void sendRest(const HttpRequest& request, const RestCallback& callback, const Hop& hop);
    void _httpRestRequest(const HttpRequest& request, const HttpClientPtr& client, RestCallback callback, Hop hop);
    RestCallback makeRestResponseHandler(
        const HttpRequest& request, const web::web_proxy& proxy, const RestCallback& callback, unsigned redirects);
    void onRestResponse(pplx::task<web::http::http_response> task, const std::string& trackingId,
        const RestCallback& handler, const HttpRequest& request, const CancellationSourcePtr& source, int64_t startTime,
        const Hop& hop);
    void handleHttpNotSuccessResponse(const web::http::http_response& response, const HttpRequest& request,
        const RestCallback& handler, int64_t startTime, const Hop& hop);
    void handleJsonNotSuccessBody(const HttpRequest& request, const web::http::http_response& response,
        RestCallback handler, bool retryable, bool forcedReport, int64_t startTime);
    void handleHttpSuccessResponse(const std::string& trackingId, const web::http::http_response& response,
        const HttpRequest& request, RestCallback handler, int64_t startTime);
    void handleRestResult(const HttpRequest& request, const std::string& proxy, const RestCallback& callback,
        unsigned redirects, const RestResponse& response);
    void retryRequest(const HttpRequest& request, const RestCallback& callback);
    bool isDisconnected(int64_t startTime) const;
    // The address a base address is sent to: the host catalogue's choice, or itself.
    std::string resolveHost(const std::string& baseUri) const;
    bool isCatalogueHost(const std::string& address) const;

    struct DownloadAttempt;
    struct ChunkRead;
    void downloadContent(
        const DataTransferRequest& request, const std::shared_ptr<DownloadState>& state, bool isRetry, unsigned hops);
    void _downloadContent(const std::string& baseAddress, const DataTransferRequest& request,
        const std::shared_ptr<DownloadState>& state, const std::string& path, const HttpClientPtr& client, bool isRetry,
        unsigned hops);
    void onDownloadResponse(pplx::task<web::http::http_response> task, const std::shared_ptr<DownloadAttempt>& attempt);
    void readNextChunk(const std::shared_ptr<ChunkRead>& read);
    void onChunkRead(pplx::task<size_t> task, const std::shared_ptr<ChunkRead>& read,
        const std::shared_ptr<Concurrency::streams::container_buffer<std::vector<unsigned char>>>& buffer);

    struct UploadState;
    using InputStreamPtr = std::shared_ptr<Concurrency::streams::basic_istream<unsigned char>>;
    void uploadStream(const std::string& address, const InputStreamPtr& stream, int64_t progressSize, int64_t timeout,
        const teliq::guid& transferId, const std::shared_ptr<UploadState>& state);
    void _uploadStream(const std::string& address, const InputStreamPtr& stream, int64_t progressSize,
        const web::http::client::http_client_config& config, const teliq::guid& transferId,
        const std::shared_ptr<UploadState>& state);
    void updateTransferTelemetry(const teliq::guid& transferId, const std::string& cdnTrackingId);

    bool checkCertificate(const std::shared_ptr<cert::CertificateChainInfo>& info);
    void cancelOutstandingRequests();

    std::mutex mCancellationMutex;
    std::vector<CancellationSourcePtr> mOutstandingRequests;
    std::shared_ptr<MicroServices> mMicroServices;
    std::shared_ptr<ProxyManager> mProxyManager;
    std::shared_ptr<IAuthenticationManager> mAuthenticationManager;
    std::shared_ptr<NetworkTelemetry> mNetworkTelemetry;
    std::shared_ptr<ITimerManager> mTimerManager;
    bool mDeveloperVersion;
    std::string mApplicationVersion;
    std::mutex mDeviceUrlMutex;
    std::string mDeviceUrl;
    std::atomic<bool> mShuttingDown{false};
    std::map<std::string, HttpClientPtr> mSharedClients;
    std::mutex mSharedClientsMutex;
    std::atomic<int64_t> mNetworkRestoredTime{0};
    NetworkDebugger mNetworkDebugger;
};

} // namespace network
