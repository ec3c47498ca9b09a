#include "core/network/TlsVerification.h"

#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/http_client.h>

#include <boost/asio/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <unordered_map>

namespace network {

namespace {

std::mutex gCaFileMutex;
std::string gCaFile;

// OpenSSL frees its global state in an exit handler of its own, while the
// HTTP library's pool threads may still be in a handshake or freeing a
// connection: they would crash in freed memory. Asked before anything else
// initialises OpenSSL, it leaves its state to the operating system instead.
const bool gTlsKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct VerifyState {
    std::string host;
    CertificateDecision decision;
};

// The check of each OpenSSL context, by context. Contexts can be freed on a
// pool thread after everything else (even during exit), so the registry is
// never destroyed; an entry leaves with its context.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const SSL_CTX*, std::shared_ptr<VerifyState>> states;
};

Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

void forgetContext(void* parent, void*, CRYPTO_EX_DATA*, int, long, void*)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.states.erase(static_cast<const SSL_CTX*>(parent));
}

int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &forgetContext);
    return index;
}

std::shared_ptr<VerifyState> stateOf(const SSL_CTX* context)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.states.find(context);
    return found == r.states.end() ? nullptr : found->second;
}

std::vector<std::vector<unsigned char>> derChain(STACK_OF(X509) * chain)
{
    std::vector<std::vector<unsigned char>> result;
    if (!chain)
        return result;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* certificate = sk_X509_value(chain, i);
        int size = i2d_X509(certificate, nullptr);
        if (size <= 0) {
            result.emplace_back();
            continue;
        }
        std::vector<unsigned char> der(static_cast<size_t>(size));
        unsigned char* cursor = der.data();
        i2d_X509(certificate, &cursor);
        result.push_back(std::move(der));
    }
    return result;
}

// Replaces OpenSSL's call of X509_verify_cert for one handshake.
int verifyChain(X509_STORE_CTX* store, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto state = ssl ? stateOf(SSL_get_SSL_CTX(ssl)) : nullptr;
    // Trust store, CA file and the library's host-name check run here.
    const int verified = X509_verify_cert(store);
    if (!state || !state->decision)
        return verified;

    auto info = std::make_shared<cert::CertificateChainInfo>();
    info->hostName = state->host;
    info->verified = verified == 1;
    info->errorCode = X509_STORE_CTX_get_error(store);
    // The verified chain ends with the trusted root; without a verdict only
    // what the peer sent is known.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
    info->certificateChain = derChain(chain ? chain : X509_STORE_CTX_get0_untrusted(store));
    if (info->certificateChain.empty() && chain == nullptr) {
        if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
            STACK_OF(X509)* single = sk_X509_new_null();
            sk_X509_push(single, leaf);
            info->certificateChain = derChain(single);
            sk_X509_free(single);
        }
    }

    bool accepted = false;
    try {
        accepted = state->decision(info);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Certificate check failed: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Error, "Certificate check failed");
    }
    if (accepted && verified == 1)
        return 1;
    if (X509_STORE_CTX_get_error(store) == X509_V_OK)
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

} // namespace

void setTrustedCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gCaFileMutex);
    gCaFile = path;
}

std::string trustedCaFile()
{
    std::lock_guard<std::mutex> lock(gCaFileMutex);
    return gCaFile;
}

void configureTls(web::http::client::http_client_config& config, const std::string& host, CertificateDecision decision)
{
    // The library would follow redirects itself and carry the Authorization
    // header to whatever host they name; our clients follow redirects themselves.
    config.set_max_redirects(0);
    auto state = std::make_shared<VerifyState>(VerifyState{host, std::move(decision)});
    const std::string caFile = trustedCaFile();
    config.set_ssl_context_callback([state, caFile](boost::asio::ssl::context& context) {
        if (!caFile.empty())
            context.load_verify_file(caFile);
        if (!state->decision)
            return;
        SSL_CTX* native = context.native_handle();
        {
            auto& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.states[native] = state;
        }
        // Its free function takes the entry out when the context goes.
        SSL_CTX_set_ex_data(native, contextIndex(), native);
        SSL_CTX_set_cert_verify_callback(native, &verifyChain, nullptr);
    });
}

bool isCertificateVerifyFailure(int64_t errorCode)
{
    const auto code = static_cast<unsigned long>(static_cast<uint32_t>(errorCode));
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED;
}

} // namespace network
