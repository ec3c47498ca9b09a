#include "eventchannel-helper/HalcynTls.h"

#include "core/network/CertificateContext.h"
#include "core/network/CertificateUtils.h"
#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/ws_client.h>

#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace network {

namespace {

struct VerifyState {
    std::string host;
    std::shared_ptr<HalcynCertificateVerdict> verdict;
};

void freeVerifyState(void*, void* data, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<std::shared_ptr<VerifyState>*>(data);
}

int verifyStateIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeVerifyState);
    return index;
}

std::vector<std::vector<unsigned char>> derChain(STACK_OF(X509) * chain)
{
    std::vector<std::vector<unsigned char>> result;
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        const int size = i2d_X509(sk_X509_value(chain, i), nullptr);
        std::vector<unsigned char> der(size > 0 ? static_cast<size_t>(size) : 0);
        unsigned char* cursor = der.data();
        if (size > 0)
            i2d_X509(sk_X509_value(chain, i), &cursor);
        result.push_back(std::move(der));
    }
    return result;
}

// Takes the place of OpenSSL's chain verification for one handshake.
int verifyChain(X509_STORE_CTX* store, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* holder = ssl
        ? static_cast<std::shared_ptr<VerifyState>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), verifyStateIndex()))
        : nullptr;
    const int verified = X509_verify_cert(store);
    if (!holder || !*holder)
        return 0;
    auto info = std::make_shared<cert::CertificateChainInfo>();
    info->hostName = (*holder)->host;
    info->verified = verified == 1;
    info->errorCode = X509_STORE_CTX_get_error(store);
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
    info->certificateChain = derChain(chain ? chain : X509_STORE_CTX_get0_untrusted(store));
    if (info->certificateChain.empty()) {
        if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
            STACK_OF(X509)* single = sk_X509_new_null();
            sk_X509_push(single, leaf);
            info->certificateChain = derChain(single);
            sk_X509_free(single);
        }
    }
    auto context = cert::CertificateUtils::verifyCertificateChain(info);
    if (verified == 1 && context && context->IsCertificateValid && context->IsCertChainVerified)
        return 1;
    TELIQ_LOG(Error, "Canceling the connection because the cert pinning check for Halcyn failed.");
    (*holder)->verdict->rejected = true;
    (*holder)->verdict->certificateDetails = context ? context->toString() : std::string();
    if (X509_STORE_CTX_get_error(store) == X509_V_OK)
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

} // namespace

void configureHalcynTls(web::websockets::client::websocket_client_config& config, const std::string& host,
    const std::string& caFile, std::shared_ptr<HalcynCertificateVerdict> verdict)
{
    auto state = std::make_shared<VerifyState>(VerifyState{host, std::move(verdict)});
    config.set_ssl_context_callback([state, caFile](boost::asio::ssl::context& context) {
        // The extra authority is added to the system store; checks stay on.
        if (!caFile.empty()) {
            boost::system::error_code error;
            context.load_verify_file(caFile, error);
            if (error)
                TELIQ_LOG(Error, "Unable to load the trusted CA file: " + caFile);
        }
        SSL_CTX* native = context.native_handle();
        SSL_CTX_set_ex_data(native, verifyStateIndex(), new std::shared_ptr<VerifyState>(state));
        SSL_CTX_set_cert_verify_callback(native, &verifyChain, nullptr);
    });
}

} // namespace network
