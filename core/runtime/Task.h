// Unordered asynchronous work on the HTTP library's task scheduler. Callers
// go through teliq::task::overrideable::g_createTask (Hooks.h).
#pragma once

#include <functional>

namespace teliq::task {
// Starts the function object as a scheduler task and returns at once; an
// exception from it is logged and never reaches anyone.
void defaultCreate(const std::function<void()>& function);
} // namespace teliq::task
