// The certificate check of the helper's websocket: OpenSSL's verification
// (system store, an optional extra CA file, host-name check) followed by the
// certificate policy of the core's TLS connections.
#pragma once

#include <memory>
#include <string>

namespace web::websockets::client {
class websocket_client_config;
}

namespace network {

struct HalcynCertificateVerdict {
    bool rejected = false;
    std::string certificateDetails; // the check as JSON, when rejected
};

// Installs the check; its verdict for a rejected server lands in verdict.
void configureHalcynTls(web::websockets::client::websocket_client_config& config, const std::string& host,
    const std::string& caFile, std::shared_ptr<HalcynCertificateVerdict> verdict);

} // namespace network
