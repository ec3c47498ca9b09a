// The network events the core expects (lost, restored, settings changed) from
// the kernel's routing messages (netlink). The network counts as up while a
// non-loopback interface is up and running with an address; a change of those
// addresses while up is a change of settings. At start the monitor reports
// NetworkRestored once when the network is up, since the HTTP client treats
// every failure as an interruption until it has heard that.
#pragma once

#include "core/network/NetworkEvent.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace platform {

// Where the monitor reads interface state; tests give their own.
class IInterfaceSource {
public:
    virtual ~IInterfaceSource() = default;
    // The usable addresses, "interface/address".
    virtual std::set<std::string> addresses() = 0;
    // Blocks until something may have changed (true), the time-out passed or
    // interrupt() was called (false).
    virtual bool waitForChange(std::chrono::milliseconds timeout) = 0;
    virtual void interrupt() = 0;
};

// Routing messages of links and addresses over a netlink socket.
class NetlinkInterfaceSource : public IInterfaceSource {
public:
    NetlinkInterfaceSource();
    ~NetlinkInterfaceSource() override;
    std::set<std::string> addresses() override;
    bool waitForChange(std::chrono::milliseconds timeout) override;
    void interrupt() override;

private:
    int mSocket = -1;
    int mWake[2] = {-1, -1};
};

class NetworkMonitor {
public:
    using Listener = std::function<void(NetworkEvent)>;

    // Without a source it reads netlink.
    explicit NetworkMonitor(Listener listener, std::unique_ptr<IInterfaceSource> source = nullptr);
    ~NetworkMonitor();

    // Reports the state at start (NetworkRestored when up) and then every
    // change, on the monitor's own thread.
    void start();
    void stop();

private:
    void run();
    void evaluate(bool atStart);

    Listener mListener;
    std::unique_ptr<IInterfaceSource> mSource;
    std::set<std::string> mAddresses;
    std::atomic<bool> mStopping{false};
    std::thread mThread;
};

} // namespace platform
