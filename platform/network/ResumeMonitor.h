// The resume event (PowerEvent 1) and its counterpart from the login
// manager's PrepareForSleep signal on the system bus. Without a system bus
// it reports nothing and says so once in the log.
#pragma once

#include "core/runtime/NetworkEvents.h"

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

class ResumeMonitor {
public:
    using Listener = std::function<void(PowerEvent)>;

    explicit ResumeMonitor(Listener listener);
    ~ResumeMonitor();

    // False when the system bus cannot be reached.
    bool start();
    void stop();

    // The power event of one PrepareForSleep signal.
    static PowerEvent eventFor(bool goingToSleep) { return goingToSleep ? PowerWillSleep : PowerDidWake; }

private:
    void run();

    Listener mListener;
    std::atomic<bool> mStopping{false};
    int mWake[2] = {-1, -1};
    void* mBus = nullptr;
    std::thread mThread;
};

} // namespace platform
