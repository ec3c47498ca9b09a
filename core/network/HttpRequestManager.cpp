#include "core/network/HttpRequestManager.h"

#include "core/network/HttpRequest.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/MicroServices.h"
#include "core/network/RestResponse.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <pplx/threadpool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_set>

namespace network {

const std::string TRACKINGID_STRING = "TrackingID";

namespace {

// The live clients, for the exit handler below. Never destroyed: clients may
// go on any thread until the process ends.
struct LiveClients {
    std::mutex mutex;
    std::unordered_set<HttpRequestManager*> clients;
};

LiveClients& liveClients()
{
    static auto* instance = new LiveClients;
    return *instance;
}

// At exit the HTTP library's pool stops and joins its threads, then frees its
// sockets; a client still holding connections after that (one in static
// storage, or one nobody shut down) would free them into freed memory. This
// handler, registered after the pool was made, runs before the pool goes: it
// cancels every request in flight and lets go of every connection.
// Cancellation sources still held: each request's continuation holds its
// source until it has run, so none held means no continuation is pending.
std::atomic<int> gSourcesHeld{0};

void endClientsAtExit()
{
    auto& live = liveClients();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        for (auto* client : live.clients)
            client->shutdown();
    }
    // Cancelled requests finish on the pool, which still runs: give their
    // continuations a bounded moment, with the connections still in place, so
    // work cut off by the exit is let go of instead of being dropped with the
    // pool's queue. Only then are the connections released.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (gSourcesHeld.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(live.mutex);
    for (auto* client : live.clients)
        client->releaseForExit();
}

void registerClient(HttpRequestManager* client)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        crossplat::threadpool::shared_instance();
        std::atexit(&endClientsAtExit);
    });
    auto& live = liveClients();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.clients.insert(client);
}

void unregisterClient(HttpRequestManager* client)
{
    auto& live = liveClients();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.clients.erase(client);
}

} // namespace

namespace overrideable {
CasablancaHttpRequestFunc g_casablancaHttpRequestFunc = defaultCasablancaHttpRequestFunc;
CasablancaDownloadFunc g_casablancaDownloadFunc = defaultCasablancaDownloadFunc;
} // namespace overrideable

void defaultCasablancaHttpRequestFunc(const HttpClientPtr& client, const web::http::http_request& request,
    const CancellationSourcePtr& source, const HttpRequest&, const ResponseContinuation& continuation)
{
    client->request(request, source->get_token()).then(continuation).then([](pplx::task<void> done) {
        observeTask(done);
    });
}

void defaultCasablancaDownloadFunc(const HttpClientPtr& client, const web::http::http_request& request,
    const CancellationSourcePtr& source, const DataTransferRequest&, const ResponseContinuation& continuation)
{
    client->request(request, source->get_token()).then(continuation).then([](pplx::task<void> done) {
        observeTask(done);
    });
}

std::pair<std::string, std::string> getBaseAndPathFromUrl(const std::string& url)
{
    try {
        web::uri parsed(url);
        web::uri_builder builder;
        builder.set_scheme(parsed.scheme());
        builder.set_host(parsed.host());
        if (parsed.port() > 0)
            builder.set_port(parsed.port());
        builder.set_path("/");
        std::string base = builder.to_string();
        // The rest after the authority, without its leading "/": cutting the
        // address at the base's length would go wrong for a port of 0 or user
        // information, which the base leaves out.
        std::string path;
        const auto scheme = url.find("://");
        const auto start = scheme == std::string::npos ? std::string::npos : url.find_first_of("/?#", scheme + 3);
        if (start != std::string::npos) {
            path = url.substr(start);
            if (!path.empty() && path.front() == '/')
                path.erase(0, 1);
        }
        return {base, path};
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Couldn't parse out URI: ") + e.what());
        return {};
    }
}

web::http::oauth2::experimental::oauth2_token cloneOauthToken(
    const web::http::oauth2::experimental::oauth2_token& token)
{
    web::http::oauth2::experimental::oauth2_token copy(token.access_token());
    copy.set_expires_in(token.expires_in());
    copy.set_refresh_token(token.refresh_token());
    copy.set_scope(token.scope());
    copy.set_token_type(token.token_type());
    return copy;
}

std::vector<std::pair<std::string, std::string>> convertResponseHeaders(const web::http::http_headers& headers)
{
    std::vector<std::pair<std::string, std::string>> result;
    result.reserve(headers.size());
    for (const auto& header : headers)
        result.emplace_back(header.first, header.second);
    return result;
}

void handleRestError(std::function<void(const RestResponse&)> callback, RestResponse response)
{
    try {
        callback(response);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown in error callback: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Unknown exception thrown in error callback.");
    }
}

std::string redactUrl(const std::string& url)
{
    try {
        web::uri parsed(url);
        web::uri_builder builder;
        builder.set_scheme(parsed.scheme());
        builder.set_host(parsed.host());
        if (parsed.port() > 0)
            builder.set_port(parsed.port());
        builder.set_path(parsed.path());
        std::string text = builder.to_string();
        if (!parsed.query().empty())
            text += "?...";
        return text;
    } catch (const std::exception&) {
        auto cut = url.find_first_of("?#");
        return cut == std::string::npos ? url : url.substr(0, cut) + "?...";
    }
}

HttpRequestManager::HttpRequestManager(std::shared_ptr<MicroServices> microServices,
    std::shared_ptr<ProxyManager> proxyManager, std::shared_ptr<IAuthenticationManager> authenticationManager,
    std::shared_ptr<NetworkTelemetry> networkTelemetry, std::shared_ptr<ITimerManager> timerManager,
    bool developerVersion, std::string applicationVersion)
    : mMicroServices(std::move(microServices))
    , mProxyManager(std::move(proxyManager))
    , mAuthenticationManager(std::move(authenticationManager))
    , mNetworkTelemetry(std::move(networkTelemetry))
    , mTimerManager(std::move(timerManager))
    , mDeveloperVersion(developerVersion)
    , mApplicationVersion(std::move(applicationVersion))
{
    registerClient(this);
}

HttpRequestManager::~HttpRequestManager()
{
    unregisterClient(this);
    // Requests still in flight end now instead of running on without an owner.
    cancelOutstandingRequests();
}

void HttpRequestManager::releaseForExit()
{
    mShuttingDown.exchange(true);
    cancelOutstandingRequests();
    clearSharedHTTPClients();
}

void HttpRequestManager::cancelOutstandingRequests()
{
    std::vector<CancellationSourcePtr> outstanding;
    {
        std::lock_guard<std::mutex> lock(mCancellationMutex);
        outstanding.swap(mOutstandingRequests);
    }
    if (outstanding.empty())
        return;
    TELIQ_LOG(Debug, "Cancelling " + std::to_string(outstanding.size()) + " outstanding http request(s)");
    for (const auto& source : outstanding)
        source->cancel();
}

void HttpRequestManager::setDeviceUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(mDeviceUrlMutex);
    mDeviceUrl = url;
}

std::string HttpRequestManager::getDeviceUrl()
{
    std::lock_guard<std::mutex> lock(mDeviceUrlMutex);
    return mDeviceUrl;
}

void HttpRequestManager::clearSharedHTTPClients()
{
    std::lock_guard<std::mutex> lock(mSharedClientsMutex);
    TELIQ_LOG(Debug, "Clear all shared http clients");
    mSharedClients.clear();
}

void HttpRequestManager::shutdown()
{
    mShuttingDown.exchange(true);
    cancelOutstandingRequests();
}

void HttpRequestManager::registerNetworkDebugger(NetworkDebugger debugger)
{
    mNetworkDebugger = std::move(debugger);
}

void HttpRequestManager::onNetworkEventHappened(NetworkEvent event)
{
    if (event == NetworkLost)
        mNetworkRestoredTime.exchange(0);
    else if (event == NetworkRestored)
        mNetworkRestoredTime.exchange(TimeUtils::getNowUTC());
}

CancellationSourcePtr HttpRequestManager::createCancellationToken()
{
    gSourcesHeld.fetch_add(1);
    CancellationSourcePtr source(new pplx::cancellation_token_source, [](pplx::cancellation_token_source* held) {
        delete held;
        gSourcesHeld.fetch_sub(1);
    });
    std::lock_guard<std::mutex> lock(mCancellationMutex);
    mOutstandingRequests.push_back(source);
    return source;
}

void HttpRequestManager::removeCancellationToken(const CancellationSourcePtr& source)
{
    std::lock_guard<std::mutex> lock(mCancellationMutex);
    mOutstandingRequests.erase(
        std::remove(mOutstandingRequests.begin(), mOutstandingRequests.end(), source), mOutstandingRequests.end());
}

size_t HttpRequestManager::outstandingRequestCount()
{
    std::lock_guard<std::mutex> lock(mCancellationMutex);
    return mOutstandingRequests.size();
}

bool HttpRequestManager::hasSharedClient(const std::string& baseAddress)
{
    std::lock_guard<std::mutex> lock(mSharedClientsMutex);
    return mSharedClients.count(baseAddress) > 0;
}

bool HttpRequestManager::isCatalogueHost(const std::string& address) const
{
    return mMicroServices && !address.empty() && mMicroServices->isTeliqService(address);
}

void HttpRequestManager::addCommonHeaders(web::http::http_request& request, const std::string& trackingId,
    const std::map<std::string, std::string>& headers, const std::string& targetAddress)
{
    auto& requestHeaders = request.headers();
    for (const auto& header : headers)
        requestHeaders.add(header.first, header.second);
    // The device address identifies the user's device: only the service's own hosts get it.
    if (isCatalogueHost(targetAddress))
        requestHeaders.add("Norvane-Device-URL", getDeviceUrl());
    requestHeaders.add(TRACKINGID_STRING, trackingId);
    requestHeaders.add("User-Agent", "teliqmac/" + mApplicationVersion);
}

std::string HttpRequestManager::logCdnTrackingHeader(web::http::http_headers& headers, const std::string& url)
{
    static const std::string key = "X-Trans-Id";
    auto found = headers.find(key);
    if (found != headers.end()) {
        TELIQ_LOG(Debug, "CDN tracking id: " + found->second + " for URL: " + redactUrl(url));
        return found->second;
    }
    TELIQ_LOG(Debug, "No CDN tracking id found for URL: " + redactUrl(url));
    return {};
}

bool HttpRequestManager::isDisconnected(int64_t startTime) const
{
    const int64_t restored = mNetworkRestoredTime.load();
    return restored == 0 || restored > startTime;
}

} // namespace network
