// Outcome of the client-credentials token request. A struct around the
// enumeration, so that the forward declarations of the network front's
// interfaces name it; it converts to and from its values like the enumeration.
#pragma once

#include <cstdint>

namespace network {

struct RequestCompletionResult {
    enum Value : int32_t {
        Success = 0,
        Failure = 1,
        SslFailure = 2,
    };

    constexpr RequestCompletionResult(Value value)
        : value(value)
    {
    }
    constexpr operator Value() const { return value; }

    Value value;
};

} // namespace network
