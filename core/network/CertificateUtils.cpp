#include "core/network/CertificateUtils.h"

#include "core/network/CertificateContext.h"
#include "core/runtime/RootLogger.h"

#include <algorithm>
#include <cctype>

namespace cert {

namespace {
std::string toLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The host named by an exempt-table entry: without scheme, path, port and leading dot.
std::string entryHost(const std::string& entry)
{
    std::string host = entry;
    const auto scheme = host.find("://");
    if (scheme != std::string::npos)
        host = host.substr(scheme + 3);
    host = host.substr(0, host.find_first_of("/:"));
    while (!host.empty() && host.front() == '.')
        host.erase(0, 1);
    return toLower(host);
}
} // namespace

bool CertificateUtils::isHostExempt(const std::string& host, const std::string& entry)
{
    const std::string domain = entryHost(entry);
    const std::string name = toLower(host);
    if (domain.empty() || name.empty())
        return false;
    if (name == domain)
        return true;
    return name.size() > domain.size() + 1 && name.compare(name.size() - domain.size(), domain.size(), domain) == 0
        && name[name.size() - domain.size() - 1] == '.';
}

std::shared_ptr<CertificateContext> CertificateUtils::verifyCertificateChain(
    const std::shared_ptr<CertificateChainInfo>& info)
{
    auto context = std::make_shared<CertificateContext>(info);
    const std::string& host = context->mHost;
    if (!context->isChainReadWhole()) {
        if (!context->verifyDomainWhitelisted())
            TELIQ_LOG(Error, "Failed to import the certificate chain for the url: " + host);
        return context;
    }
    if (context->verifyCertificateBlackListed()) {
        TELIQ_LOG(Error, "Certificate for the url: " + host + ", is black listed.");
        return context;
    }
    if (context->verifyDomainWhitelisted() || context->verifyCertificateTeliqPinning()
        || !context->verifyCertificateKnownRoot())
        return context;
    TELIQ_LOG(Error, "Cert-pinning failed for the url: " + host);
    return context;
}

} // namespace cert
