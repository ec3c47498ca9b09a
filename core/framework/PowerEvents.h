// Sleep and wake of the machine, from the login manager's PrepareForSleep
// signal, handed to the framework as power events. Holds the framework
// weakly: a signal that arrives once it is gone is dropped.
#pragma once

#include <memory>

class CoreFramework;
namespace platform {
class ResumeMonitor;
}

class PowerEvents {
public:
    explicit PowerEvents(const std::shared_ptr<CoreFramework>& framework);
    ~PowerEvents();
    PowerEvents(const PowerEvents&) = delete;
    PowerEvents& operator=(const PowerEvents&) = delete;

    // False when the system bus cannot be reached; the client then runs
    // without power events.
    bool start();
    void stop();

private:
    std::unique_ptr<platform::ResumeMonitor> mMonitor;
};
