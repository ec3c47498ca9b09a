#include "core/network/TaskManager.h"

#include "core/runtime/Hooks.h"

namespace network {

void TaskManager::createTask(std::function<void()> function)
{
    teliq::task::overrideable::g_createTask(function);
}

} // namespace network
