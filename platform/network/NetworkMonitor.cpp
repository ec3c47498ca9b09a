#include "platform/network/NetworkMonitor.h"

#include "core/runtime/RootLogger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

NetlinkInterfaceSource::NetlinkInterfaceSource()
{
    mSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (mSocket >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(mSocket);
            mSocket = -1;
        }
    }
    if (mSocket < 0)
        TELIQ_LOG(Warn, "Network changes cannot be followed: no routing socket");
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0)
        mWake[0] = mWake[1] = -1;
}

NetlinkInterfaceSource::~NetlinkInterfaceSource()
{
    for (int fd : {mSocket, mWake[0], mWake[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

std::set<std::string> NetlinkInterfaceSource::addresses()
{
    std::set<std::string> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)
            || !(entry->ifa_flags & IFF_RUNNING))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            // A link-local address alone reaches no service.
            if (IN6_IS_ADDR_LINKLOCAL(address))
                continue;
            inet_ntop(AF_INET6, address, text, sizeof(text));
        } else {
            continue;
        }
        found.insert(std::string(entry->ifa_name) + "/" + text);
    }
    freeifaddrs(list);
    return found;
}

bool NetlinkInterfaceSource::waitForChange(std::chrono::milliseconds timeout)
{
    pollfd fds[2] = {{mSocket, POLLIN, 0}, {mWake[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
        return false;
    if (fds[1].revents & POLLIN)
        return false;
    if (!(fds[0].revents & POLLIN))
        return false;
    char buffer[8192];
    while (recv(mSocket, buffer, sizeof(buffer), 0) > 0) { }
    return true;
}

void NetlinkInterfaceSource::interrupt()
{
    if (mWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = write(mWake[1], &byte, 1);
    }
}

NetworkMonitor::NetworkMonitor(Listener listener, std::unique_ptr<IInterfaceSource> source)
    : mListener(std::move(listener))
    , mSource(source ? std::move(source) : std::make_unique<NetlinkInterfaceSource>())
{
}

NetworkMonitor::~NetworkMonitor()
{
    stop();
}

void NetworkMonitor::start()
{
    if (mThread.joinable())
        return;
    mStopping = false;
    evaluate(true);
    mThread = std::thread([this] { run(); });
}

void NetworkMonitor::stop()
{
    mStopping = true;
    mSource->interrupt();
    if (mThread.joinable())
        mThread.join();
}

void NetworkMonitor::run()
{
    while (!mStopping) {
        // The time-out only bounds how long a missed message can go unnoticed.
        mSource->waitForChange(std::chrono::seconds(30));
        if (!mStopping)
            evaluate(false);
    }
}

void NetworkMonitor::evaluate(bool atStart)
{
    auto now = mSource->addresses();
    const bool wasUp = !mAddresses.empty();
    const bool isUp = !now.empty();
    const bool changed = now != mAddresses;
    mAddresses = std::move(now);
    if (atStart) {
        if (isUp)
            mListener(NetworkRestored);
        return;
    }
    if (!changed)
        return;
    if (wasUp && !isUp)
        mListener(NetworkLost);
    else if (!wasUp && isUp)
        mListener(NetworkRestored);
    else if (isUp)
        mListener(NetworkSettingsChanged);
}

} // namespace platform
