#include "eventchannel-helper/HalcynNetworkConnection.h"

#include "core/runtime/Guid.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "eventchannel-helper/HalcynTls.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/containerstream.h>
#include <cpprest/json.h>
#include <cpprest/ws_client.h>

#include <condition_variable>
#include <mutex>

namespace network {

using web::websockets::client::websocket_callback_client;
using web::websockets::client::websocket_client_config;
using web::websockets::client::websocket_close_status;
using web::websockets::client::websocket_exception;
using web::websockets::client::websocket_incoming_message;
using web::websockets::client::websocket_message_type;
using web::websockets::client::websocket_outgoing_message;

struct HalcynNetworkConnection::Client {
    websocket_callback_client client;
};

namespace {

// A count-down waiter with a deadline, shared between disconnect() and the
// close handler it installs.
class ConditionWait {
public:
    void countDown()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = true;
        mCondition.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, timeout, [this] { return mDone; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDone = false;
};

std::string errorCodeText(const std::error_code& code)
{
    return std::string(code.category().name()) + ":" + std::to_string(code.value());
}

template <class F> void guarded(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Unknown exception thrown");
    }
}

bool isLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

struct CloseMapping {
    int status;
    const char* text;
    teliq::RootLogger::Level level;
    HalcynDisconnectReason reason;
};

const CloseMapping kCloseMappings[] = {
    {1000, "Websocket connection has been lost with status code 'normal/1000' and reason ", teliq::RootLogger::Info,
        {}},
    {1001, "Websocket connection has been lost with status code 'going_away/1001' and reason ", teliq::RootLogger::Info,
        {false, true, false, false}},
    {1002, "Websocket connection has been lost with status code 'protocol_error/1002' and reason ",
        teliq::RootLogger::Info, {}},
    {1003, "Websocket connection has been lost with status code 'unsupported/1003' and reason ",
        teliq::RootLogger::Info, {true, false, false, false}},
    {1006, "Websocket connection has been lost with status code 'abnormal_close/1006' and reason ",
        teliq::RootLogger::Info, {}},
    {1007, "Websocket connection has been lost with status code 'inconsistent_datatype/1007' and reason ",
        teliq::RootLogger::Info, {}},
    {1008, "Websocket connection has been lost with status code 'policy_violation/1008' and reason ",
        teliq::RootLogger::Error, {false, false, true, false}},
    {1009, "Websocket connection has been lost with status code 'too_large/1009' and reason ", teliq::RootLogger::Error,
        {}},
    {1010, "Websocket connection has been lost with status code 'negotiate_error/1010' and reason ",
        teliq::RootLogger::Error, {}},
    {1011, "Websocket connection has been lost with status code 'terminate/1011' and reason ", teliq::RootLogger::Info,
        {}},
};

void logAt(teliq::RootLogger::Level level, const std::string& text)
{
    teliq::RootLogger::sharedInstance()->logMessage(text, level, __LINE__, __FILE__, "handleHalcynDisconnectEvent");
}

} // namespace

std::shared_ptr<HalcynNetworkConnection> HalcynNetworkConnection::create(
    std::shared_ptr<IHalcynManagerCallback> callback, std::string caFile)
{
    return std::shared_ptr<HalcynNetworkConnection>(
        new HalcynNetworkConnection(std::move(callback), std::move(caFile)));
}

HalcynNetworkConnection::HalcynNetworkConnection(std::shared_ptr<IHalcynManagerCallback> callback, std::string caFile)
    : callback(std::move(callback))
    , caFile(std::move(caFile))
    , client(std::make_unique<Client>())
{
}

HalcynNetworkConnection::~HalcynNetworkConnection() = default;

int HalcynNetworkConnection::initialise()
{
    return 0;
}

bool HalcynNetworkConnection::isAllowedUrl(const std::string& url)
{
    try {
        const web::uri uri(url);
        if (uri.scheme() == "wss")
            return true;
        return uri.scheme() == "ws" && isLoopbackHost(uri.host());
    } catch (const std::exception&) {
        return false;
    }
}

void HalcynNetworkConnection::connectToHalcyn(const std::string& url, const std::string& token,
    const std::string& proxyAddress, const std::string& clientVersion, bool integrationTest)
{
    if (url.empty() || token.empty()) {
        TELIQ_LOG(Info, "Ignoring Halcyn connect request as the prerequisites are not met.");
        HalcynResponse response;
        response.errorCode = -40;
        response.explanation = url.empty() ? "Halcyn URL is empty." : "Bearer token is empty.";
        response.halcynUrl = url;
        callback->onFailedToCreateConnection(response);
        return;
    }
    TELIQ_LOG(Info, "Connect to Halcyn. {\"halcynUrl\": \"" + url + "\", \"proxyAddress\":\"" + proxyAddress + "\"}");
    if (!isAllowedUrl(url)) {
        // The token goes only over TLS; plain "ws" is for a test server on this machine.
        TELIQ_LOG(Warn, "Failed to invoke connect in webSocketConnect: the event channel needs a wss address.");
        HalcynResponse response;
        response.errorCode = -2;
        response.explanation = "The event channel needs a wss address.";
        response.halcynUrl = url;
        guarded([&] { callback->onFailedToCreateConnection(response); });
        return;
    }

    websocket_client_config config;
    try {
        if (!proxyAddress.empty())
            config.set_proxy(web::web_proxy(web::uri(proxyAddress)));
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to invoke connect in webSocketConnect: ") + e.what());
        HalcynResponse response;
        response.errorCode = -2;
        response.explanation = e.what();
        response.halcynUrl = url;
        guarded([&] { callback->onFailedToCreateConnection(response); });
        return;
    }
    auto report = std::make_shared<HalcynResponse>();
    auto verdict = std::make_shared<HalcynCertificateVerdict>();
    std::string host;
    try {
        host = web::uri(url).host();
    } catch (const std::exception&) {
    }
    configureHalcynTls(config, host, caFile, verdict);
    config.headers().add("User-Agent", "teliqmac/" + clientVersion);
    const std::string trackingId
        = std::string(integrationTest ? "ITCLIENT_" : "CLIENT_") + teliq::guid::generateGuidString();
    config.headers().add("TrackingID", trackingId);
    TELIQ_LOG(Info, "Halcyn connectiontracking ID: " + trackingId);

    std::weak_ptr<HalcynNetworkConnection> weak = weak_from_this();
    try {
        client->client = websocket_callback_client(config);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn,
            std::string("Exception happened in websocketConnect when attempted to create the client: ") + e.what()
                + ", giving up connection/re-connection.");
        HalcynResponse response;
        response.errorCode = -3;
        response.explanation = e.what();
        response.halcynUrl = url;
        callback->onFailedToCreateConnection(response);
        return;
    }
    client->client.set_message_handler([this, weak](const websocket_incoming_message& message) {
        auto self = weak.lock();
        if (!self || disconnectRequested.load())
            return;
        guarded([&] {
            // The body is complete when the handler runs; reading it here keeps
            // the messages in their order of arrival.
            std::string text;
            try {
                concurrency::streams::container_buffer<std::string> buffer;
                message.body().read_to_end(buffer).get();
                text = std::move(buffer.collection());
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Exception happened while handling incoming halcyn event: ") + e.what());
                return;
            }
            handleIncomingHalcynEvent(message.message_type() == websocket_message_type::binary_message, text);
        });
    });

    pplx::task<void> connected;
    try {
        connected = client->client.connect(web::uri(url));
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to invoke connect in webSocketConnect: ") + e.what());
        HalcynResponse response;
        response.errorCode = -2;
        response.explanation = e.what();
        response.halcynUrl = url;
        guarded([&] { callback->onFailedToCreateConnection(response); });
        return;
    }
    auto continuation = connected.then([this, weak, verdict, report, token, url](pplx::task<void> task) {
        auto self = weak.lock();
        if (!self) {
            // The connection's error is collected even when nobody waits for it.
            try {
                task.wait();
            } catch (...) {
            }
            return;
        }
        TELIQ_LOG(Debug, "Attempting to connect to websocket client.");
        try {
            task.get();
            client->client.set_close_handler(
                [this, weak](websocket_close_status status, const std::string& reason, const std::error_code& error) {
                    if (auto owner = weak.lock())
                        handleHalcynDisconnectEvent(static_cast<int>(status), reason, error);
                });
            TELIQ_LOG(Info, "Successfully connected to Halcyn backend.");
            callback->onHalcynConnected();
            web::json::value data = web::json::value::object();
            data["token"] = web::json::value::string("Bearer " + token);
            web::json::value message = web::json::value::object();
            message["data"] = data;
            message["id"] = web::json::value::string(teliq::guid::generateGuidString());
            message["type"] = web::json::value::string("authorization");
            sendMessage(message.serialize());
        } catch (const websocket_exception& e) {
            TELIQ_LOG(
                Warn, "Websocket exception during connect: " + errorCodeText(e.error_code()) + ", reason: " + e.what());
            HalcynResponse response;
            response.errorCode = e.error_code().value();
            response.explanation = e.what();
            if (verdict->rejected) {
                response.certificateDetails = verdict->certificateDetails;
                response.certsRejected = true;
            } else {
                response.halcynUrl = url;
            }
            guarded([&] { callback->onFailedToCreateConnection(response); });
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception happened in websocketConnect: ") + e.what());
            HalcynResponse response;
            response.errorCode = -1;
            response.explanation = e.what();
            response.halcynUrl = url;
            guarded([&] { callback->onFailedToCreateConnection(response); });
        }
    });
    // Commands run one after another: the next one waits for this connect.
    try {
        continuation.wait();
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
    }
}

void HalcynNetworkConnection::handleIncomingHalcynEvent(bool binary, const std::string& text)
{
    if (!binary) {
        TELIQ_LOG(Error,
            "Assertion failed: message.message_type() == "
            "web::web_sockets::client::websocket_message_type::binary_message");
        teliq::overrideable::g_teliqAssertFunc(__FILE__, __LINE__, __func__,
            "message.message_type() == web::web_sockets::client::websocket_message_type::binary_message", "");
    }
    guarded([&] { callback->onHalcynEventArrived(text); });
}

void HalcynNetworkConnection::handleHalcynDisconnectEvent(
    int status, const std::string& reason, const std::error_code& /*error*/)
{
    TELIQ_LOG(Debug, "Halcyn disconnect happened: " + reason);
    closed.exchange(true);
    const char* text = "Websocket connection has been lost with unknown status code and reason ";
    teliq::RootLogger::Level level = teliq::RootLogger::Error;
    HalcynDisconnectReason flags;
    for (const auto& mapping : kCloseMappings) {
        if (mapping.status == status) {
            text = mapping.text;
            level = mapping.level;
            flags = mapping.reason;
        }
    }
    logAt(level, text + reason);
    callback->onHalcynConnectionLost(flags);
}

void HalcynNetworkConnection::pingHalcyn()
{
    TELIQ_LOG(Debug, "Pinging halcyn...");
    std::weak_ptr<HalcynNetworkConnection> weak = weak_from_this();
    try {
        websocket_outgoing_message message;
        message.set_pong_message();
        auto self = shared_from_this();
        client->client.send(message).then([this, weak](pplx::task<void> task) {
            auto owner = weak.lock();
            if (!owner) {
                try {
                    task.wait();
                } catch (...) {
                }
                return;
            }
            try {
                task.get();
                return;
            } catch (const websocket_exception& e) {
                TELIQ_LOG(Warn,
                    "Websocket exception during ping: " + errorCodeText(e.error_code()) + ", reason: " + e.what());
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Exception happened in ping: ") + e.what());
            }
            guarded([&] { callback->onHalcynConnectionLost(HalcynDisconnectReason{}); });
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Exception while pinging websocket: ") + e.what());
    }
}

void HalcynNetworkConnection::sendMessage(const std::string& text)
{
    std::weak_ptr<HalcynNetworkConnection> weak = weak_from_this();
    try {
        websocket_outgoing_message message;
        message.set_utf8_message(text);
        auto self = shared_from_this();
        client->client.send(message).then([weak](pplx::task<void> task) {
            if (!weak.lock()) {
                try {
                    task.wait();
                } catch (...) {
                }
                return;
            }
            try {
                task.get();
            } catch (const websocket_exception& e) {
                TELIQ_LOG(Warn,
                    "Websocket exception during sending halcyn event: " + errorCodeText(e.error_code())
                        + ", reason: " + e.what());
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, std::string("Exception happened during sending halcyn event: ") + e.what());
            }
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Exception while sending message to websocket: ") + e.what());
    }
}

void HalcynNetworkConnection::disconnect()
{
    if (closed.load() || disconnectRequested.load()) {
        TELIQ_LOG(Info, "Manager already disconnected or beign disconnected, ignoring further disconnection request.");
        return;
    }
    TELIQ_LOG(Info, "Signing out of halcyn connection.");
    disconnectRequested.exchange(true);
    auto waiter = std::make_shared<ConditionWait>();
    std::weak_ptr<HalcynNetworkConnection> weak = weak_from_this();
    auto self = shared_from_this();
    client->client.set_close_handler(
        [this, weak, waiter](websocket_close_status, const std::string& reason, const std::error_code& error) {
            auto owner = weak.lock();
            if (!owner)
                return;
            TELIQ_LOG(Info, "Websocket closed: " + reason + " " + error.message());
            HalcynDisconnectReason flags;
            flags.noReconnect = true;
            guarded([&] { callback->onHalcynConnectionLost(flags); });
            waiter->countDown();
        });
    pplx::task<void> closing;
    try {
        closing = client->client.close();
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Exception while closing websocket: ") + e.what());
        return;
    }
    waiter->wait(std::chrono::milliseconds(4000));
    // The close's error is read, as pplx ends the program over one left
    // unread: here when it has ended, else once it does.
    const auto observe = [](const pplx::task<void>& closed) {
        try {
            closed.wait();
        } catch (...) {
        }
    };
    if (closing.is_done())
        observe(closing);
    else
        closing.then(observe);
}

void HalcynNetworkConnection::terminate()
{
    TELIQ_LOG(Debug, "Terminating HalcynNetworkConnection");
}

} // namespace network
