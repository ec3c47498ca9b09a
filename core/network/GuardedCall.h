// Calls a caller's callback so that nothing it throws reaches the machinery
// that called it; what it throws is logged at Warn.
#pragma once

#include "core/runtime/RootLogger.h"

#include <exception>
#include <string>
#include <utility>

namespace network {

template <typename Callback, typename... Args> void callGuarded(const Callback& callback, Args&&... args)
{
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Unknown exception thrown");
    }
}

} // namespace network
