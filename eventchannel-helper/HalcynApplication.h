// The event-channel helper's application: reads commands from the main
// program's command channel, runs them on the websocket connection one after
// another, and writes every report of the connection back as one event.
#pragma once

#include "core/eventchannel/IHalcynManagerCallback.h"
#include "core/eventchannel/IHalcynNetworkConnection.h"
#include "ipc/HalcynIpc.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ThreadPool;
class TimerManager;

class HalcynApplication : public network::IHalcynManagerCallback,
                          public std::enable_shared_from_this<HalcynApplication> {
public:
    // caFile: an extra certificate authority the websocket trusts (tests); may be empty.
    HalcynApplication(std::string ipcId, uint64_t parentProcessId, std::string caFile = {});
    virtual ~HalcynApplication();

    void initialize();
    void openChannels();
    void setupHeartBeatBasedParentProcessMonitoring(int intervalMs);
    void onCommandPacketReceived(const halcynipc::packet<halcynipc::Command>& packet);
    // Runs the callable on the connection's executor: commands run one at a
    // time in the order they arrived.
    void dispatch(std::function<void()> callable);
    void sendEvent(const std::string& target, const std::function<void(halcynipc::Event&)>& fill);

    void onHalcynConnectionLost(const network::HalcynDisconnectReason& reason) override;
    void onHalcynConnected() override;
    void onFailedToCreateConnection(const network::HalcynResponse& response) override;
    void onHalcynEventArrived(const std::string& message) override;

    void onParentProcessDied();
    void exitHalcynProcess();
    [[noreturn]] void exitProcess();
    void terminate();
    void closeChannels();

    // Blocks until an exit was requested.
    void waitForExit();
    bool isExitRequested() const { return exitRequested.load(); }

    // Replaceable for tests of the application without a websocket.
    void setConnection(std::shared_ptr<network::IHalcynNetworkConnection> replacement);

private:
    void heartbeatTick();

    std::string ipcId;
    uint64_t parentProcessId;
    std::string caFile;
    std::shared_ptr<halcynipc::CommandChannel> commandChannel;
    halcynipc::CommandChannel::listener commandListener;
    std::shared_ptr<halcynipc::EventChannel> eventChannel;
    std::shared_ptr<TimerManager> timerManager;
    uint64_t heartbeatTimerId = 0;
    std::atomic<int32_t> missedHeartbeats{0};
    const int32_t maxMissedHeartbeats = 3;
    std::shared_ptr<network::IHalcynNetworkConnection> connection;
    std::unique_ptr<ThreadPool> executor;
    std::mutex mutex;
    std::condition_variable exitCondition;
    std::atomic<bool> exitRequested{false};
};
