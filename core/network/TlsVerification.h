// The certificate-chain check of our HTTPS clients. The HTTP library offers
// only a hook on the OpenSSL context, so the check replaces OpenSSL's chain
// verification with a function that runs it (trust store, configured CA file,
// host-name check all stay on) and then hands the verified chain, with its
// root, to a decision function.
#pragma once

#include "core/network/CertificateContext.h"

#include <functional>
#include <memory>
#include <string>

namespace web::http::client {
class http_client_config;
}

namespace network {

// A CA file trusted in addition to the system store (for example the local
// stand-in's test CA); empty for none. Read when a client connects.
void setTrustedCaFile(const std::string& path);
std::string trustedCaFile();

// Accepts (true) or refuses the peer described by the chain information.
using CertificateDecision = std::function<bool(const std::shared_ptr<cert::CertificateChainInfo>&)>;

// Trusts the configured CA file, turns the library's own redirect following
// off and, when a decision is given, installs the chain check for connections
// to the host.
void configureTls(web::http::client::http_client_config& config, const std::string& host, CertificateDecision decision);

// True for the TLS layer's error of a server certificate that failed
// verification (OpenSSL 3 packs library and reason; the function is ignored).
bool isCertificateVerifyFailure(int64_t errorCode);

} // namespace network
