#include "platform/network/ResumeMonitor.h"

#include "core/runtime/RootLogger.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform {

namespace {
int onPrepareForSleep(sd_bus_message* message, void* userData, sd_bus_error*)
{
    int goingToSleep = 0;
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0)
        return 0;
    (*static_cast<ResumeMonitor::Listener*>(userData))(ResumeMonitor::eventFor(goingToSleep != 0));
    return 0;
}
} // namespace

ResumeMonitor::ResumeMonitor(Listener listener)
    : mListener(std::move(listener))
{
}

ResumeMonitor::~ResumeMonitor()
{
    stop();
}

bool ResumeMonitor::start()
{
    if (mThread.joinable())
        return true;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        TELIQ_LOG(Info, "No system bus: resume from sleep will not be noticed");
        return false;
    }
    if (sd_bus_match_signal(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, &mListener)
            < 0
        || pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        TELIQ_LOG(Info, "The login manager's sleep signal cannot be followed");
        sd_bus_unref(bus);
        return false;
    }
    mBus = bus;
    mStopping = false;
    mThread = std::thread([this] { run(); });
    return true;
}

void ResumeMonitor::stop()
{
    mStopping = true;
    if (mWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = write(mWake[1], &byte, 1);
    }
    if (mThread.joinable())
        mThread.join();
    if (mBus) {
        sd_bus_flush_close_unref(static_cast<sd_bus*>(mBus));
        mBus = nullptr;
    }
    for (int& fd : mWake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void ResumeMonitor::run()
{
    auto* bus = static_cast<sd_bus*>(mBus);
    while (!mStopping) {
        while (sd_bus_process(bus, nullptr) > 0) { }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {mWake[0], POLLIN, 0}};
        if (poll(fds, 2, 30000) > 0 && (fds[1].revents & POLLIN))
            break;
    }
}

} // namespace platform
