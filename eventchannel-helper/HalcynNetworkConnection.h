// The helper's websocket to the event service. Its operations are run one at
// a time by the application's executor; the websocket library calls back on
// its own threads for incoming messages, the close and the certificate check.
#pragma once

#include "core/eventchannel/IHalcynManagerCallback.h"
#include "core/eventchannel/IHalcynNetworkConnection.h"

#include <atomic>
#include <memory>
#include <string>
#include <system_error>

namespace network {

class HalcynNetworkConnection : public IHalcynNetworkConnection,
                                public std::enable_shared_from_this<HalcynNetworkConnection> {
public:
    // caFile: a certificate authority trusted besides the system store; may be empty.
    static std::shared_ptr<HalcynNetworkConnection> create(
        std::shared_ptr<IHalcynManagerCallback> callback, std::string caFile);
    ~HalcynNetworkConnection();

    int initialise() override;
    // Returns once the connect has finished (opened and authorised, or
    // failed), so a command that follows never overtakes it.
    void connectToHalcyn(const std::string& url, const std::string& token, const std::string& proxyAddress,
        const std::string& clientVersion, bool integrationTest) override;
    void pingHalcyn() override;
    void disconnect() override;
    void terminate() override;
    void sendMessage(const std::string& message) override;

    // One incoming message whose body has been read; binary is its frame type.
    void handleIncomingHalcynEvent(bool binary, const std::string& text);
    void handleHalcynDisconnectEvent(int status, const std::string& reason, const std::error_code& error);

    // Whether a websocket address may be used: "wss", or "ws" to a loopback host.
    static bool isAllowedUrl(const std::string& url);

private:
    HalcynNetworkConnection(std::shared_ptr<IHalcynManagerCallback> callback, std::string caFile);

    struct Client;

    std::shared_ptr<IHalcynManagerCallback> callback;
    std::string caFile;
    std::atomic<bool> disconnectRequested{false};
    std::atomic<bool> closed{false};
    std::unique_ptr<Client> client;
};

} // namespace network
