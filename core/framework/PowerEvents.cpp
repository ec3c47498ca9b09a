#include "core/framework/PowerEvents.h"

#include "core/framework/CoreFramework.h"
#include "platform/network/ResumeMonitor.h"

PowerEvents::PowerEvents(const std::shared_ptr<CoreFramework>& framework)
{
    std::weak_ptr<CoreFramework> weakFramework = framework;
    mMonitor = std::make_unique<platform::ResumeMonitor>([weakFramework](PowerEvent event) {
        // Returns at once: the framework hands the event on from a task of its own.
        if (auto self = weakFramework.lock())
            self->onPowerEventHappened(event);
    });
}

PowerEvents::~PowerEvents()
{
    stop();
}

bool PowerEvents::start()
{
    return mMonitor->start();
}

void PowerEvents::stop()
{
    mMonitor->stop();
}
