#include "eventchannel-helper/HalcynApplication.h"

#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/ThreadPool.h"
#include "core/runtime/TimerManager.h"
#include "eventchannel-helper/HalcynNetworkConnection.h"
#include "ipc/Identifiers.h"
#include "ipc/StringCopy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Writes a text (up to its first NUL) into an event's text field and clears
// what an earlier, longer text left behind it in the reused block. A text that
// does not fit is written empty and false returned.
bool writeText(char (&field)[sizeof(halcynipc::Event::text)], const std::string& text)
{
    const size_t previous = strnlen(field, sizeof(field));
    const size_t length = strnlen(text.c_str(), text.size());
    const bool fits = length < sizeof(field);
    const size_t written = fits ? length : 0;
    if (fits)
        std::memcpy(field, text.data(), length);
    const size_t stale = previous > written ? previous - written : 0;
    std::memset(field + written, 0, std::min(sizeof(field) - written, stale + 1));
    return fits;
}

std::string responseJson(const network::HalcynResponse& response)
{
    // Two string members, written without a JSON library to keep this file light.
    auto escape = [](const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out;
    };
    const std::string& value = response.certsRejected ? response.certificateDetails : response.explanation;
    return "{\"halcynUrl\":\"" + escape(response.halcynUrl) + "\",\"value\":\"" + escape(value) + "\"}";
}

} // namespace

HalcynApplication::HalcynApplication(std::string ipcId, uint64_t parentProcessId, std::string caFile)
    : ipcId(std::move(ipcId))
    , parentProcessId(parentProcessId)
    , caFile(std::move(caFile))
{
}

HalcynApplication::~HalcynApplication()
{
    commandListener.stop();
    if (executor)
        executor->stop();
}

void HalcynApplication::initialize()
{
    TELIQ_LOG(Debug, "Initialise Halcyn application.");
    connection = network::HalcynNetworkConnection::create(shared_from_this(), caFile);
    executor = std::make_unique<ThreadPool>();
    timerManager = std::make_shared<TimerManager>();
    openChannels();
    TELIQ_LOG(Info, "Setting up heartbeat timer with value: " + std::to_string(2000));
    setupHeartBeatBasedParentProcessMonitoring(2000);
}

void HalcynApplication::setConnection(std::shared_ptr<network::IHalcynNetworkConnection> replacement)
{
    connection = std::move(replacement);
}

void HalcynApplication::openChannels()
{
    TELIQ_LOG(Debug, "Opening IPC channels");
    // The main program made both channels before it started this program.
    commandChannel
        = halcynipc::CommandChannel::openForRead(halcynipc::commandChannelName(ipcId), ipc::OpenMode::Attach);
    eventChannel = halcynipc::EventChannel::openForWrite(halcynipc::eventChannelName(ipcId), ipc::OpenMode::Attach);
    auto self = shared_from_this();
    if (commandChannel) {
        commandListener.start(commandChannel,
            [self](const halcynipc::packet<halcynipc::Command>& packet) { self->onCommandPacketReceived(packet); });
    }
}

void HalcynApplication::onCommandPacketReceived(const halcynipc::packet<halcynipc::Command>& packet)
{
    const halcynipc::Command& command = packet.payload;
    const auto type = static_cast<uint32_t>(command.type);
    if (type != 0)
        TELIQ_LOG(Debug, "Command received from main process, type: " + std::to_string(command.type));
    std::string id;
    if (!StringUtils::read(packet.id, id) || id != identifiers::HalcynProcessId) {
        TELIQ_LOG(Error, "Assertion failed: command.id == identifiers::HalcynProcessId");
        teliq::overrideable::g_teliqAssertFunc(
            __FILE__, __LINE__, __func__, "command.id == identifiers::HalcynProcessId", "");
        return;
    }
    if (type > static_cast<uint32_t>(halcynipc::kLastCommandType))
        return;
    switch (type) {
    case halcynipc::AckHeartBeat:
        missedHeartbeats.store(0);
        return;
    case halcynipc::Terminate:
        TELIQ_LOG(Debug, "Terminate request has arrived.");
        // Not queued behind a connect that may take long: ending is never delayed.
        exitHalcynProcess();
        return;
    case halcynipc::Connect: {
        std::string url;
        std::string token;
        std::string proxyAddress;
        std::string clientVersion;
        if (!StringUtils::read(command.url, url) || !StringUtils::read(command.token, token)
            || !StringUtils::read(command.proxyAddress, proxyAddress)
            || !StringUtils::read(command.clientVersion, clientVersion)) {
            TELIQ_LOG(Error, "Dropping a malformed Connect command: a text field is not terminated.");
            return;
        }
        // The token does not stay in shared memory once it is read.
        std::memset(const_cast<char*>(command.token), 0, sizeof(command.token));
        const bool integrationTest = command.integrationTest != 0;
        TELIQ_LOG(Debug, "Connect to halcyn request has arrived: " + url);
        auto target = connection;
        dispatch([target, url, token, proxyAddress, clientVersion, integrationTest] {
            if (target)
                target->connectToHalcyn(url, token, proxyAddress, clientVersion, integrationTest);
        });
        return;
    }
    case halcynipc::Ping: {
        TELIQ_LOG(Debug, "Ping halcyn request has arrived.");
        auto target = connection;
        dispatch([target] {
            if (target)
                target->pingHalcyn();
        });
        return;
    }
    case halcynipc::Disconnect: {
        TELIQ_LOG(Debug, "Disconnect from halcyn request has arrived.");
        auto target = connection;
        dispatch([target] {
            if (target)
                target->disconnect();
        });
        return;
    }
    case halcynipc::Send: {
        std::string message;
        if (!StringUtils::read(command.message, message)) {
            TELIQ_LOG(Error, "Dropping a malformed Send command: its message is not terminated.");
            return;
        }
        // The text itself is never logged.
        TELIQ_LOG(Debug, "Send message request has arrived. Length: " + std::to_string(message.size()));
        auto target = connection;
        dispatch([target, message = std::move(message)] {
            if (target)
                target->sendMessage(message);
        });
        return;
    }
    default:
        return;
    }
}

void HalcynApplication::dispatch(std::function<void()> callable)
{
    std::weak_ptr<HalcynApplication> weak = weak_from_this();
    if (weak.expired())
        throw std::bad_weak_ptr();
    if (!executor)
        return;
    executor->create_task(
        [weak, callable = std::move(callable)] {
            if (auto self = weak.lock()) {
                try {
                    callable();
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
                } catch (...) {
                    TELIQ_LOG(Warn, "Unknown exception thrown");
                }
            }
        },
        NORMAL, GENERAL_TASK);
}

void HalcynApplication::sendEvent(const std::string& target, const std::function<void(halcynipc::Event&)>& fill)
{
    auto channel = eventChannel;
    if (exitRequested.load() || !channel) {
        TELIQ_LOG(Error, "Events channel is not ready and we are trying to send an event. The message will be lost!");
        return;
    }
    channel->write(
        [&](halcynipc::packet<halcynipc::Event>& packet) {
            StringUtils::copy(packet.id, target);
            // Fields an event does not use are zero, never left from an earlier event.
            packet.payload.type = 0;
            std::memset(packet.payload.reason, 0, sizeof(packet.payload.reason));
            packet.payload.code = 0;
            writeText(packet.payload.text, std::string());
            fill(packet.payload);
        },
        false, ipc::kWaitForever);
}

void HalcynApplication::onHalcynConnectionLost(const network::HalcynDisconnectReason& reason)
{
    TELIQ_LOG(Debug, "Sending HalcynConnectionLost via IPC.");
    sendEvent(identifiers::HalcynProcessId, [&](halcynipc::Event& event) {
        event.type = halcynipc::HalcynConnectionLost;
        event.reason[0] = reason.noReconnect ? 1 : 0;
        event.reason[1] = reason.maintenance ? 1 : 0;
        event.reason[2] = reason.authError ? 1 : 0;
        event.reason[3] = reason.goltryError ? 1 : 0;
    });
}

void HalcynApplication::onHalcynConnected()
{
    TELIQ_LOG(Debug, "Sending HalcynConnected via IPC.");
    sendEvent(identifiers::HalcynProcessId, [](halcynipc::Event& event) { event.type = halcynipc::HalcynConnected; });
}

void HalcynApplication::onFailedToCreateConnection(const network::HalcynResponse& response)
{
    TELIQ_LOG(Debug,
        "Sending FailedToCreateConnection via IPC: " + std::to_string(response.errorCode) + ", "
            + response.explanation);
    std::string json = responseJson(response);
    if (json.size() >= sizeof(halcynipc::Event::text)) {
        network::HalcynResponse shortened = response;
        shortened.certificateDetails.clear();
        shortened.explanation.resize(std::min<size_t>(shortened.explanation.size(), 1024));
        json = responseJson(shortened);
    }
    sendEvent(identifiers::HalcynProcessId, [&](halcynipc::Event& event) {
        event.type = response.certsRejected ? halcynipc::CertsRejected : halcynipc::FailedToCreateConnection;
        event.code = response.errorCode;
        writeText(event.text, json);
    });
}

void HalcynApplication::onHalcynEventArrived(const std::string& message)
{
    if (message.size() < sizeof(halcynipc::Event::text)) {
        sendEvent(identifiers::HalcynProcessId, [&](halcynipc::Event& event) {
            event.type = halcynipc::HalcynEvent;
            writeText(event.text, message);
        });
        return;
    }
    TELIQ_LOG(Error, "Incoming Halcyn payload is over limit, ignoring event.");
    const std::string length = std::to_string(message.size());
    sendEvent(identifiers::HalcynProcessId, [&](halcynipc::Event& event) {
        event.type = halcynipc::PayloadTooLarge;
        writeText(event.text, length);
    });
}

void HalcynApplication::setupHeartBeatBasedParentProcessMonitoring(int intervalMs)
{
    std::weak_ptr<HalcynApplication> weak = weak_from_this();
    heartbeatTimerId = timerManager->create(0, static_cast<uint64_t>(intervalMs), [weak] {
        auto self = weak.lock();
        if (!self)
            std::_Exit(0);
        self->heartbeatTick();
    });
}

void HalcynApplication::heartbeatTick()
{
    // A parent that died leaves this process to another parent; its
    // heartbeats would stop too, but this ends the helper at the next tick.
    if (parentProcessId != 0 && static_cast<uint64_t>(getppid()) != parentProcessId) {
        onParentProcessDied();
        return;
    }
    if (missedHeartbeats.load() > maxMissedHeartbeats) {
        onParentProcessDied();
        return;
    }
    sendEvent(identifiers::HalcynProcessId, [](halcynipc::Event& event) { event.type = halcynipc::HeartBeat; });
    missedHeartbeats.fetch_add(1);
}

void HalcynApplication::onParentProcessDied()
{
    TELIQ_LOG(Info, "Parent process died, exiting.");
    exitHalcynProcess();
}

void HalcynApplication::exitHalcynProcess()
{
    if (exitRequested.load())
        exitProcess();
    {
        std::lock_guard<std::mutex> lock(mutex);
        exitRequested.store(true);
    }
    exitCondition.notify_all();
}

void HalcynApplication::exitProcess()
{
    std::_Exit(0);
}

void HalcynApplication::waitForExit()
{
    std::unique_lock<std::mutex> lock(mutex);
    exitCondition.wait(lock, [this] { return exitRequested.load(); });
}

void HalcynApplication::terminate()
{
    TELIQ_LOG(Debug, "Terminate out of process Halcyn application.");
    if (timerManager) {
        timerManager->destroy(heartbeatTimerId);
        timerManager.reset();
    }
    closeChannels();
    // Commands still queued would only report into closed channels.
    if (executor)
        executor->cancelEveryTask();
    TELIQ_LOG(Debug, "Terminate has finished.");
}

void HalcynApplication::closeChannels()
{
    TELIQ_LOG(Debug, "Closing IPC channels");
    // A writer blocked on a full event channel is released first.
    if (eventChannel)
        eventChannel->stop();
    commandListener.stop();
    if (commandChannel) {
        commandChannel->close();
        commandChannel.reset();
    }
    if (eventChannel) {
        eventChannel->close();
        eventChannel.reset();
    }
    TELIQ_LOG(Debug, "IPC channels have been closed.");
}
