#include "core/eventchannel/HalcynProcess.h"

#include "core/eventchannel/ProcessUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"
#include "ipc/Identifier.h"
#include "ipc/Identifiers.h"
#include "ipc/StringCopy.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <cstring>

namespace network {

namespace {

constexpr uint64_t kLivenessIntervalMs = 10000;

std::string stringMember(const web::json::value& value, const char* name)
{
    if (!value.is_object() || !value.has_field(name) || !value.at(name).is_string())
        return {};
    return value.at(name).as_string();
}

// The JSON object of a failure event; an empty object when the text is none.
web::json::value parseResponseText(const std::string& text)
{
    try {
        return web::json::value::parse(text);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Unreadable failure report of the Halcyn process: ") + e.what());
        return web::json::value::object();
    }
}

} // namespace

HalcynProcess::HalcynProcess(
    std::weak_ptr<ICoreFramework> coreFramework, std::weak_ptr<IHalcynManagerCallback> callback)
    : coreFramework(std::move(coreFramework))
    , callback(std::move(callback))
{
}

HalcynProcess::~HalcynProcess()
{
    std::unique_ptr<ProcessUtils> launcher;
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        launcher = std::move(processUtils);
    }
    launcher.reset();
    stopHeartBeatTimer();
    closeChannels();
}

int HalcynProcess::initialise()
{
    if (!openChannels())
        return ChannelsFailed;
    if (!launchProcess()) {
        TELIQ_LOG(Error, "Failed to launch Halcyn process.");
        closeChannels();
        return LaunchFailed;
    }
    TELIQ_LOG(Info, "Successfully started Halcyn process.");
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        if (heartbeatTimerId != 0)
            return Success;
    }
    setupHeartBeatBasedChildProcessMonitoring(kLivenessIntervalMs);
    return Success;
}

bool HalcynProcess::launchProcess()
{
    auto launcher = std::make_unique<ProcessUtils>();
    const bool started = launcher->launchHalcynProcess(ipcId);
    std::unique_ptr<ProcessUtils> previous;
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        previous = std::move(processUtils);
        processUtils = std::move(launcher);
    }
    return started;
}

pid_t HalcynProcess::helperProcessId() const
{
    std::lock_guard<std::mutex> lock(mLifeMutex);
    return processUtils ? processUtils->processId("teliq-mac-halcyn") : -1;
}

bool HalcynProcess::openChannels()
{
    ipcId = ipc::identifier::generate();
    // This side creates both channels before the helper starts; the helper only attaches.
    commandChannel
        = halcynipc::CommandChannel::openForWrite(halcynipc::commandChannelName(ipcId), ipc::OpenMode::Create);
    if (!commandChannel)
        return false;
    eventChannel = halcynipc::EventChannel::openForRead(halcynipc::eventChannelName(ipcId), ipc::OpenMode::Create);
    if (!eventChannel)
        return false;
    // Weak: the listener must not keep this object alive once its owner let it go.
    std::weak_ptr<HalcynProcess> weak = weak_from_this();
    if (weak.expired())
        throw std::bad_weak_ptr();
    eventListener.start(eventChannel, [weak](const halcynipc::packet<halcynipc::Event>& packet) {
        if (auto self = weak.lock())
            self->onEventReceived(packet);
    });
    return true;
}

void HalcynProcess::closeChannels()
{
    // Release a sender blocked on a full command channel first (the listener
    // itself may be one, answering a heartbeat), then stop the listener.
    if (auto channel = commandChannel)
        channel->stop();
    eventListener.stop();
    if (eventChannel) {
        eventChannel->close();
        eventChannel.reset();
    }
    if (commandChannel) {
        commandChannel->close();
        commandChannel.reset();
    }
}

bool HalcynProcess::sendCommand(
    const std::string& target, const std::function<void(halcynipc::Command&)>& filler, bool force, uint64_t timeoutMs)
{
    TELIQ_LOG(Debug, std::string("About to send Halcyn command: ") + (force ? "1" : "0"));
    auto channel = commandChannel;
    if ((disconnecting.load() && !force) || !channel)
        return false;
    return channel->write(
        [&](halcynipc::packet<halcynipc::Command>& packet) {
            // Nothing of an earlier command stays in the reused block.
            std::memset(&packet, 0, sizeof(packet));
            StringUtils::copy(packet.id, target);
            filler(packet.payload);
            TELIQ_LOG(Debug, "Halcyn command sent: " + std::to_string(packet.payload.type));
        },
        false, timeoutMs);
}

void HalcynProcess::connectToHalcyn(const std::string& url, const std::string& token, const std::string& proxyAddress,
    const std::string& clientVersion, bool integrationTest)
{
    constexpr size_t kFieldLimit = sizeof(halcynipc::Command::url) - 1;
    if (url.size() > kFieldLimit || token.size() > kFieldLimit || proxyAddress.size() > kFieldLimit) {
        // Sent empty, the connect would fail for the wrong reason (or not at all).
        TELIQ_LOG(Error, "Halcyn connect request not sent: the address, token or proxy is too long.");
        if (auto receiver = lockCallback()) {
            HalcynResponse response;
            response.errorCode = -40;
            response.explanation = "Halcyn connect request too long.";
            response.halcynUrl = url.size() > kFieldLimit ? std::string() : url;
            receiver->onFailedToCreateConnection(response);
        }
        return;
    }
    sendCommand(
        identifiers::HalcynProcessId,
        [&](halcynipc::Command& command) {
            command.type = halcynipc::Connect;
            StringUtils::copy(command.url, url);
            StringUtils::copy(command.token, token);
            StringUtils::copy(command.proxyAddress, proxyAddress);
            StringUtils::copy(command.clientVersion, clientVersion);
            command.integrationTest = integrationTest ? 1 : 0;
        },
        false);
}

void HalcynProcess::pingHalcyn()
{
    sendCommand(
        identifiers::HalcynProcessId, [](halcynipc::Command& command) { command.type = halcynipc::Ping; }, false);
}

void HalcynProcess::disconnect()
{
    if (disconnecting.exchange(true))
        return;
    sendCommand(
        identifiers::HalcynProcessId, [](halcynipc::Command& command) { command.type = halcynipc::Disconnect; }, true);
}

void HalcynProcess::terminate()
{
    disconnecting.store(true);
    std::unique_ptr<ProcessUtils> launcher;
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        launcher = std::move(processUtils);
    }
    launcher.reset();
    stopHeartBeatTimer();
    // The helper is gone already; a full channel must not hold this up.
    sendCommand(
        identifiers::HalcynProcessId, [](halcynipc::Command& command) { command.type = halcynipc::Terminate; }, true,
        0);
    closeChannels();
}

void HalcynProcess::sendMessage(const std::string& message)
{
    if (message.size() >= sizeof(halcynipc::Command::message)) {
        // Sent empty it would go out as an empty message; refuse it visibly instead.
        TELIQ_LOG(Error, "Halcyn message too long to send, length: " + std::to_string(message.size()));
        TELIQ_ASSERT(message.size() < sizeof(halcynipc::Command::message));
        return;
    }
    sendCommand(
        identifiers::HalcynProcessId,
        [&](halcynipc::Command& command) {
            command.type = halcynipc::Send;
            StringUtils::copy(command.message, message);
        },
        false);
}

void HalcynProcess::onEventReceived(const halcynipc::packet<halcynipc::Event>& packet)
{
    const halcynipc::Event& event = packet.payload;
    std::string id;
    std::string text;
    if (!StringUtils::read(packet.id, id) || id != identifiers::HalcynProcessId
        || static_cast<uint32_t>(event.type) > static_cast<uint32_t>(halcynipc::kLastEventType)
        || !StringUtils::read(event.text, text)) {
        TELIQ_LOG(Error, "Dropping a malformed Halcyn event packet, type: " + std::to_string(event.type));
        return;
    }
    auto receiver = lockCallback();
    if (disconnecting.load()) {
        if (event.type == halcynipc::HalcynConnectionLost) {
            TELIQ_LOG(Debug, "Halcyn connection lost while disconnecting which is expected.");
            HalcynDisconnectReason reason;
            reason.noReconnect = true;
            if (receiver)
                receiver->onHalcynConnectionLost(reason);
        }
        return;
    }
    switch (event.type) {
    case halcynipc::HeartBeat:
        sendCommand(
            identifiers::HalcynProcessId, [](halcynipc::Command& command) { command.type = halcynipc::AckHeartBeat; },
            false);
        heartbeatReceived.store(true);
        return;
    case halcynipc::HalcynConnectionLost: {
        TELIQ_LOG(Debug, "Halcyn connection lost event received via IPC.");
        HalcynDisconnectReason reason;
        reason.noReconnect = event.reason[0] != 0;
        reason.maintenance = event.reason[1] != 0;
        reason.authError = event.reason[2] != 0;
        reason.goltryError = event.reason[3] != 0;
        if (receiver)
            receiver->onHalcynConnectionLost(reason);
        return;
    }
    case halcynipc::CertsRejected:
    case halcynipc::FailedToCreateConnection: {
        const bool rejected = event.type == halcynipc::CertsRejected;
        if (rejected)
            TELIQ_LOG(Debug, "Halcyn certs rejected received via IPC.");
        const auto json = parseResponseText(text);
        HalcynResponse response;
        response.errorCode = event.code;
        response.halcynUrl = stringMember(json, "halcynUrl");
        (rejected ? response.certificateDetails : response.explanation) = stringMember(json, "value");
        response.certsRejected = rejected;
        if (receiver)
            receiver->onFailedToCreateConnection(response);
        return;
    }
    case halcynipc::HalcynConnected:
        if (receiver)
            receiver->onHalcynConnected();
        return;
    case halcynipc::HalcynEvent:
        if (receiver)
            receiver->onHalcynEventArrived(text);
        return;
    case halcynipc::PayloadTooLarge: {
        const std::string message = "Received too large Halcyn payload, size: " + text;
        TELIQ_LOG(Error, message);
        TELIQ_ASSERT_MSG(false, message);
        // The event is lost: report the connection as lost, so the manager
        // reconnects and its next Connected report makes the client sync.
        if (receiver)
            receiver->onHalcynConnectionLost(HalcynDisconnectReason{});
        return;
    }
    default:
        return;
    }
}

void HalcynProcess::setupHeartBeatBasedChildProcessMonitoring(uint64_t intervalMs)
{
    auto core = coreFramework.lock();
    auto timers = core ? core->getTimerManager() : nullptr;
    if (!timers) {
        TELIQ_LOG(Error, "No timer manager: the Halcyn process is not watched.");
        return;
    }
    std::weak_ptr<HalcynProcess> weak = weak_from_this();
    const uint64_t id = timers->create(intervalMs, intervalMs, [weak] {
        if (auto self = weak.lock())
            self->checkLiveness();
    });
    std::lock_guard<std::mutex> lock(mLifeMutex);
    timerManager = timers;
    heartbeatTimerId = id;
}

void HalcynProcess::checkLiveness()
{
    if (heartbeatReceived.exchange(false))
        return;
    TELIQ_LOG(
        Info, "Received no heartbeat from the Halcyn process for some time, we consider it dead and restarting it.");
    std::unique_ptr<ProcessUtils> launcher;
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        launcher = std::move(processUtils);
    }
    launcher.reset();
    stopHeartBeatTimer();
    TELIQ_LOG(Debug, "On Halcyn process died.");
    if (auto receiver = lockCallback())
        receiver->onHalcynConnectionLost(HalcynDisconnectReason{});
    heartbeatReceived.store(false);
}

void HalcynProcess::stopHeartBeatTimer()
{
    uint64_t id = 0;
    std::shared_ptr<ITimerManager> timers;
    {
        std::lock_guard<std::mutex> lock(mLifeMutex);
        id = heartbeatTimerId;
        heartbeatTimerId = 0;
        timers = timerManager.lock();
    }
    if (id != 0 && timers)
        timers->destroy(id);
}

std::pair<int, std::shared_ptr<IHalcynNetworkConnection>> launchOutOfProcessHalcyn(
    std::weak_ptr<ICoreFramework> coreFramework, std::weak_ptr<IHalcynManagerCallback> callback)
{
    TELIQ_LOG(Debug, "Attempting to launch Halcyn process");
    auto process = std::make_shared<HalcynProcess>(std::move(coreFramework), std::move(callback));
    const int result = process->initialise();
    if (result != 0)
        TELIQ_LOG(Error, "Failed to launch halcyn process.");
    return {result, process};
}

} // namespace network
