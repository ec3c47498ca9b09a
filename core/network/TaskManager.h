// Starts work as tasks of the HTTP library's scheduler, so that components can
// be handed another starter in tests.
#pragma once

#include <functional>

namespace network {

class ITaskManager {
public:
    virtual ~ITaskManager() = default;
    // Starts the function and returns at once, without waiting.
    virtual void createTask(std::function<void()> function) = 0;
};

class TaskManager : public ITaskManager {
public:
    TaskManager() = default;
    void createTask(std::function<void()> function) override;
};

} // namespace network
