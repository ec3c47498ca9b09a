// The certificate policy of every TLS connection the core opens, on top of
// the platform's own trust evaluation: block list, hosts exempt from pinning,
// public-key pins and known public roots, checked in a fixed order.
#pragma once

#include <memory>
#include <string>

namespace cert {

class CertificateContext;
struct CertificateChainInfo;

class CertificateUtils {
public:
    // Builds the context of the chain, runs the checks and returns it; the
    // verdict is in its flags. Never throws for a bad chain.
    static std::shared_ptr<CertificateContext> verifyCertificateChain(
        const std::shared_ptr<CertificateChainInfo>& info);

    // Whether an entry of the exempt-host table covers the host: the entry's
    // host exactly, or a parent domain of it at a label boundary. An entry may
    // carry a scheme ("https://localhost") or start with a dot (".cdn.example",
    // which also covers "cdn.example"). An empty host or entry matches nothing;
    // letter case does not matter.
    static bool isHostExempt(const std::string& host, const std::string& entry);
};

} // namespace cert
