// The outcome handed to callbacks of asynchronous operations. A default
// result is a success.
#pragma once

#include <cstdint>
#include <string>

namespace teliq {

struct Result {
    bool isError = false;
    int32_t httpStatusCode = 0;
    int32_t errorCode = 0;
    std::string message;
    std::string trackingId;

    static Result FailedResult(int32_t errorCode, std::string message, std::string trackingId)
    {
        Result result;
        result.isError = true;
        result.errorCode = errorCode;
        result.message = std::move(message);
        result.trackingId = std::move(trackingId);
        return result;
    }
};

} // namespace teliq
