// Error numbers of transport failures as this platform gives them. The
// numbers other platforms report for the same failures (time-out 60,
// cancellation 89) are not used anywhere else.
#pragma once

#include <cerrno>
#include <cstdint>

namespace network::errors {

constexpr int32_t TimedOut = ETIMEDOUT; // 110 on Linux
constexpr int32_t Cancelled = ECANCELED; // 125 on Linux
// The HTTP client's code for a standard exception while sending.
constexpr int32_t ClientException = 65534;

// The failure codes after which a cached proxy answer is dropped.
constexpr bool resetsProxy(int32_t code)
{
    return code == 1 || code == 3 || code == 9 || code == TimedOut || code == ClientException;
}

} // namespace network::errors
