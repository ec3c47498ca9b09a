// The outcome handed to callbacks of asynchronous operations. A default
// result is a success.
#pragma once

#include <cstdint>
#include <string>

namespace network {
class RestResponse;
}

namespace teliq {

struct Result {
    bool isError = false;
    int32_t httpStatusCode = 0;
    int32_t errorCode = 0;
    std::string message;
    std::string trackingId;
    // The failure arose in the client, without an answer of the service.
    bool isClientError = false;
    // The request was sent while the network was down or before it was last restored.
    bool networkInterrupted = false;

    bool errorHappened() const { return isError; }

    static Result FailedResult(int32_t errorCode, std::string message, std::string trackingId)
    {
        Result result;
        result.isError = true;
        result.errorCode = errorCode;
        result.message = std::move(message);
        result.trackingId = std::move(trackingId);
        return result;
    }

    static Result FailedResultClientError(int32_t errorCode)
    {
        Result result;
        result.isError = true;
        result.isClientError = true;
        result.errorCode = errorCode;
        return result;
    }

    static Result FailedResultWithStatusCode(int32_t httpStatusCode, int32_t errorCode)
    {
        Result result;
        result.isError = true;
        result.httpStatusCode = httpStatusCode;
        result.errorCode = errorCode;
        return result;
    }

    // From a REST response: its effective status (1503 for a failure without
    // any HTTP status) and its flags and texts. Defined with the network layer.
    static Result BuildResult(const network::RestResponse& response);
};

} // namespace teliq
