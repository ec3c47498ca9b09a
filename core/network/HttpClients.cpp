// Making HTTP clients and their configuration; the shared-client table.
#include "core/network/HttpRequestManager.h"

#include "core/network/CertificateContext.h"
#include "core/network/CertificateUtils.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/MicroServices.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/ProxyManager.h"
#include "core/network/TlsVerification.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/RootLogger.h"

namespace network {

void HttpRequestManager::createNewSharedHttpClient(
    const HttpRequestConfig& config, std::function<void(HttpClientPtr)> callback)
{
    if (config.address.empty()) {
        callback(nullptr);
        return;
    }
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    createHttpConfig(config, [weakSelf, config, callback](const web::http::client::http_client_config& clientConfig) {
        auto self = weakSelf.lock();
        if (!self || self->mShuttingDown.load())
            return;
        HttpClientPtr client;
        try {
            client = std::make_shared<web::http::client::http_client>(config.address, clientConfig);
        } catch (const std::exception& e) {
            TELIQ_LOG(
                Error, "Failed to create http client for " + redactUrl(config.address) + ", error code: " + e.what());
            callback(nullptr);
            return;
        } catch (...) {
            TELIQ_LOG(Error, "Failed to create http client for " + redactUrl(config.address));
            callback(nullptr);
            return;
        }
        if (config.verifyCertificate) {
            std::lock_guard<std::mutex> lock(self->mSharedClientsMutex);
            self->mSharedClients[config.address] = client;
        }
        callback(client);
    });
}

void HttpRequestManager::createHttpConfig(
    const HttpRequestConfig& config, std::function<void(const web::http::client::http_client_config&)> callback)
{
    web::http::client::http_client_config clientConfig;
    clientConfig.set_timeout(std::chrono::microseconds(config.timeout * 1000000));
    // Redirects are ours to follow: the library would carry the Authorization
    // header to any host it is sent to.
    clientConfig.set_max_redirects(0);

    if (isCatalogueHost(config.address) && mAuthenticationManager) {
        auto oauth = mAuthenticationManager->createBearerOauthConfig(false, false);
        clientConfig.set_request_compressed_response(true);
        oauth.set_token(mAuthenticationManager->cloneCloudAppsOauthToken());
        clientConfig.set_oauth2(oauth);
    } else {
        TELIQ_LOG(Debug, "Avoid sending access token when attempting to connect to " + redactUrl(config.address));
    }

    CertificateDecision decision;
    if (config.verifyCertificate) {
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        decision = [weakSelf](const std::shared_ptr<cert::CertificateChainInfo>& info) {
            auto self = weakSelf.lock();
            if (!self)
                return false;
            return self->checkCertificate(info);
        };
    }
    configureTls(clientConfig, hostOf(config.address), std::move(decision));

    std::weak_ptr<HttpRequestManager> weakSelf = weak_from_this();
    auto continuation = [weakSelf, clientConfig, callback](const std::string& proxyAddress) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto finished = clientConfig;
        if (!proxyAddress.empty())
            finished.set_proxy(web::web_proxy(web::uri(proxyAddress)));
        callback(finished);
    };
    if (mProxyManager)
        mProxyManager->getWebProxyAddress(config.address, continuation, static_cast<ProxyPriority>(0));
    else
        continuation(std::string());
}

void HttpRequestManager::removeSharedClient(const std::string& baseAddress)
{
    std::lock_guard<std::mutex> lock(mSharedClientsMutex);
    mSharedClients.erase(baseAddress);
}

bool HttpRequestManager::checkCertificate(const std::shared_ptr<cert::CertificateChainInfo>& info)
{
    auto context = cert::CertificateUtils::verifyCertificateChain(info);
    if (!context)
        return false;
    if (!context->IsCertChainVerified || !context->IsCertificateValid
        || (!context->IsPinned && !context->IsDomainWhitelisted)) {
        if (mNetworkTelemetry)
            mNetworkTelemetry->reportCertPinningTelemetry(context);
    }
    if (context->IsCertChainVerified && context->IsCertificateValid)
        return true;
    TELIQ_LOG(Error, "Certificate chain is invalid.");
    return false;
}

} // namespace network
