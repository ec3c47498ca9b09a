// The main program's link to the event-channel helper: starts teliq-mac-halcyn
// with a fresh pair of shared-memory channels, turns every operation of the
// connection into a command, every event of the helper into a call of the
// connection manager, and takes the helper for dead when its heartbeats stop.
// One object serves one helper for its whole life.
#pragma once

#include "core/eventchannel/IHalcynManagerCallback.h"
#include "core/eventchannel/IHalcynNetworkConnection.h"
#include "ipc/HalcynIpc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class ICoreFramework;
class ITimerManager;
class ProcessUtils;

namespace network {

class HalcynProcess : public IHalcynNetworkConnection, public std::enable_shared_from_this<HalcynProcess> {
public:
    enum Result : int {
        Success = 0,
        ChannelsFailed = 100,
        LaunchFailed = 200,
    };

    // The callback is held weakly: the manager owns this object, not the
    // other way round, so dropping the manager ends the helper.
    HalcynProcess(std::weak_ptr<ICoreFramework> coreFramework, std::weak_ptr<IHalcynManagerCallback> callback);
    ~HalcynProcess();

    int initialise() override;
    void connectToHalcyn(const std::string& url, const std::string& token, const std::string& proxyAddress,
        const std::string& clientVersion, bool integrationTest) override;
    void pingHalcyn() override;
    void disconnect() override;
    // Never waits on the helper: it is killed first and the Terminate command
    // is written only when a block is free.
    void terminate() override;
    void sendMessage(const std::string& message) override;

    bool openChannels();
    void closeChannels();
    // False when nothing was written (disconnecting, no channel, channel
    // stopped, or no free block within timeoutMs).
    bool sendCommand(const std::string& target, const std::function<void(halcynipc::Command&)>& filler, bool force,
        uint64_t timeoutMs = ipc::kWaitForever);
    void onEventReceived(const halcynipc::packet<halcynipc::Event>& packet);
    void setupHeartBeatBasedChildProcessMonitoring(uint64_t intervalMs);
    void stopHeartBeatTimer();

    const std::string& getIpcId() const { return ipcId; }
    // The helper's process id, or -1 once it was ended.
    pid_t helperProcessId() const;

private:
    bool launchProcess();
    void checkLiveness();
    std::shared_ptr<IHalcynManagerCallback> lockCallback() const { return callback.lock(); }

    std::string ipcId;
    std::shared_ptr<halcynipc::CommandChannel> commandChannel;
    std::shared_ptr<halcynipc::EventChannel> eventChannel;
    halcynipc::EventChannel::listener eventListener;
    std::weak_ptr<ICoreFramework> coreFramework;
    std::atomic<bool> disconnecting{false};
    std::atomic<bool> heartbeatReceived{false};
    uint64_t heartbeatTimerId = 0;
    std::weak_ptr<ITimerManager> timerManager;
    std::weak_ptr<IHalcynManagerCallback> callback;
    // Guards processUtils and heartbeatTimerId, which terminate() and the
    // liveness check change from different threads; never held while waiting.
    mutable std::mutex mLifeMutex;
    std::unique_ptr<ProcessUtils> processUtils;
};

// The default connection factory of the connection manager: a new helper
// link, initialised. The code is 0, 100 or 200; the object comes back in
// every case.
std::pair<int, std::shared_ptr<IHalcynNetworkConnection>> launchOutOfProcessHalcyn(
    std::weak_ptr<ICoreFramework> coreFramework, std::weak_ptr<IHalcynManagerCallback> callback);

} // namespace network
