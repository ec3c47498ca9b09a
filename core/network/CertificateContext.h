// The record of one certificate check of a TLS peer: the decoded chain and
// the outcome of each check of the pinning policy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cert {

// What the TLS layer hands over during a handshake: the peer's host, the
// verified chain (leaf first, ending with the trusted root when OpenSSL found
// one), OpenSSL's own verdict and its error code.
struct CertificateChainInfo {
    std::string hostName;
    std::vector<std::vector<unsigned char>> certificateChain;
    bool verified = false;
    int64_t errorCode = 0;
};

// One decoded certificate.
class CertificateInfo {
public:
    CertificateInfo(
        std::string issuedTo, std::string issuedBy, std::string sha256, std::string sha1, std::string publicKey)
        : mIssuedTo(std::move(issuedTo))
        , mIssuedBy(std::move(issuedBy))
        , mSha256(std::move(sha256))
        , mSha1(std::move(sha1))
        , mPublicKey(std::move(publicKey))
    {
    }
    CertificateInfo(const CertificateInfo&) = default;

    std::string mIssuedTo;
    std::string mIssuedBy;
    std::string mSha256;
    std::string mSha1;
    std::string mPublicKey;
};

class CertificateContextImpl;

class CertificateContext {
public:
    explicit CertificateContext(const std::shared_ptr<CertificateChainInfo>& info);
    ~CertificateContext();

    CertificateContext(const CertificateContext&) = delete;
    CertificateContext& operator=(const CertificateContext&) = delete;

    bool verifyDomainWhitelisted();
    bool verifyCertificateTeliqPinning();
    bool verifyCertificateBlackListed();
    bool verifyCertificateKnownRoot();

    // JSON text for telemetry.
    std::string toString() const;

    // True when the chain was not empty and every certificate decoded.
    bool isChainReadWhole() const;
    const std::vector<CertificateInfo>& certificates() const;

    std::unique_ptr<CertificateContextImpl> mChain;
    bool IsPinned = false;
    bool IsDomainWhitelisted = false;
    bool IsKnownRoot = false;
    bool IsBlackListed = false;
    bool IsCertificateValid = false;
    bool IsCertChainVerified = false;
    std::string mHost;
    int64_t mErrorCode = 0;
};

} // namespace cert
