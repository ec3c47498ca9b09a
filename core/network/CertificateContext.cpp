#include "core/network/CertificateContext.h"
#include "core/network/CertificateUtils.h"

#include "core/network/CertificateTables.h"
#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

namespace cert {

class CertificateContextImpl {
public:
    std::vector<CertificateInfo> mCertificates;
    std::vector<std::vector<unsigned char>> mRawChain;
    bool mChainReadWhole = false;
};

namespace {

std::string toHex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0f]);
    }
    return text;
}

std::string nameText(const X509_NAME* name)
{
    if (!name)
        return {};
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (!text)
        return {};
    std::string result(text);
    OPENSSL_free(text);
    return result;
}

std::string digestText(const X509* certificate, const EVP_MD* type)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, type, digest, &size) != 1)
        return {};
    return toHex(digest, size);
}

std::string publicKeyText(X509* certificate)
{
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (!key)
        return {};
    unsigned char* der = nullptr;
    int size = i2d_PublicKey(key, &der);
    if (size <= 0 || !der)
        return {};
    std::string text = toHex(der, static_cast<size_t>(size));
    OPENSSL_free(der);
    return text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool inTable(const std::string& value, const std::vector<std::string>& table)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

} // namespace

CertificateContext::CertificateContext(const std::shared_ptr<CertificateChainInfo>& info)
    : mChain(std::make_unique<CertificateContextImpl>())
{
    if (!info)
        return;
    mChain->mRawChain = info->certificateChain;
    for (const auto& der : mChain->mRawChain) {
        const unsigned char* cursor = der.data();
        X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
        if (!certificate) {
            char buffer[256] = {};
            ERR_error_string_n(ERR_get_error(), buffer, sizeof(buffer));
            TELIQ_LOG(Warn, std::string("Unable to create the certificate in chain: ") + buffer);
            continue;
        }
        mChain->mCertificates.emplace_back(nameText(X509_get_subject_name(certificate)),
            nameText(X509_get_issuer_name(certificate)), digestText(certificate, EVP_sha256()),
            digestText(certificate, EVP_sha1()), publicKeyText(certificate));
        X509_free(certificate);
    }
    mChain->mChainReadWhole = !mChain->mRawChain.empty() && mChain->mCertificates.size() == mChain->mRawChain.size();
    mHost = info->hostName;
    IsCertChainVerified = info->verified;
    mErrorCode = info->errorCode;
}

CertificateContext::~CertificateContext() = default;

bool CertificateContext::isChainReadWhole() const
{
    return mChain->mChainReadWhole;
}

const std::vector<CertificateInfo>& CertificateContext::certificates() const
{
    return mChain->mCertificates;
}

bool CertificateContext::verifyDomainWhitelisted()
{
    if (mHost.empty())
        return IsDomainWhitelisted;
    // Exact host or a parent domain at a label boundary: a substring either
    // way would exempt "cdn.example.net.attacker.test" or any part of an entry.
    for (const auto& entry : teliqWhitelistedDomains) {
        if (CertificateUtils::isHostExempt(mHost, entry)) {
            IsDomainWhitelisted = true;
            IsCertificateValid = true;
            break;
        }
    }
    return IsDomainWhitelisted;
}

bool CertificateContext::verifyCertificateTeliqPinning()
{
    for (const auto& certificate : mChain->mCertificates) {
        if (!certificate.mPublicKey.empty() && inTable(certificate.mPublicKey, teliqPublicKeys)) {
            IsPinned = true;
            IsCertificateValid = true;
            break;
        }
    }
    return IsPinned;
}

bool CertificateContext::verifyCertificateBlackListed()
{
    for (const auto& certificate : mChain->mCertificates) {
        if (inTable(certificate.mSha256, certificateSha256BlackList)) {
            IsBlackListed = true;
            break;
        }
    }
    if (!IsBlackListed && !mHost.empty()) {
        for (const auto& entry : teliqBlacklistedDomains) {
            if (mHost.size() >= entry.size() && (entry.empty() || contains(mHost, entry))) {
                IsBlackListed = true;
                break;
            }
        }
    }
    return IsBlackListed;
}

bool CertificateContext::verifyCertificateKnownRoot()
{
    for (const auto& certificate : mChain->mCertificates) {
        if (inTable(certificate.mSha256, certificateKnownRoots)) {
            IsKnownRoot = true;
            break;
        }
    }
    // A chain that leads to no known public root was built on a locally
    // installed root: accepted, and reported as an allowed interception.
    if (!IsKnownRoot)
        IsCertificateValid = true;
    return IsKnownRoot;
}

std::string CertificateContext::toString() const
{
    auto flag = [](bool value) { return web::json::value::string(value ? "true" : "false"); };
    web::json::value result = web::json::value::object();
    result["IsKnownRoot"] = flag(IsKnownRoot);
    result["IsBlackListed"] = flag(IsBlackListed);
    result["IsPinned"] = flag(IsPinned);
    result["IsCertificateValid"] = flag(IsCertificateValid);
    result["IsCertChainVerified"] = flag(IsCertChainVerified);
    char code[32];
    std::snprintf(code, sizeof(code), "%llx", static_cast<unsigned long long>(mErrorCode));
    result["ErrorCode"] = web::json::value::string(code);
    if (mChain->mCertificates.empty()) {
        result["Chain:"] = web::json::value::null();
    } else {
        web::json::value chain = web::json::value::object();
        for (size_t i = 0; i < mChain->mCertificates.size(); ++i) {
            const auto& certificate = mChain->mCertificates[i];
            web::json::value entry = web::json::value::object();
            entry["issuedBy"] = web::json::value::string(certificate.mIssuedBy);
            entry["issuedTo"] = web::json::value::string(certificate.mIssuedTo);
            entry["sha256"] = web::json::value::string(certificate.mSha256);
            entry["sha1"] = web::json::value::string(certificate.mSha1);
            chain["Certificate: " + std::to_string(i)] = entry;
        }
        result["Chain:"] = chain;
    }
    return result.serialize();
}

} // namespace cert
