// Helpers shared by the adapter's request files.
#pragma once

#include "core/model/Result.h"
#include "core/network/RestResponse.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/UriUtils.h"

#include <exception>
#include <string>
#include <utility>

namespace conversation::detail {

// A reply the handlers can read: a 2xx status and a JSON body.
inline bool usable(const network::RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == network::RestResponse::DataType::json;
}

inline bool hasJson(const network::RestResponse& response)
{
    return response.dataType() == network::RestResponse::DataType::json;
}

// The HTTP status of a reply; 1503 for a failure that got no HTTP status (the
// client reports a transport error by its system code, which is no status).
inline int32_t statusOf(const network::RestResponse& response)
{
    const int32_t status = response.status();
    if (response.errorHappened() && (status < 100 || status > 599))
        return 1503;
    return status;
}

// The result the service's reply makes, with the status as statusOf gives it.
inline teliq::Result built(const network::RestResponse& response)
{
    auto result = teliq::Result::BuildResult(response);
    if (result.isError)
        result.httpStatusCode = statusOf(response);
    return result;
}

// "status code: N, has json: 0|1" texts of the failure lines.
inline std::string statusText(const network::RestResponse& response)
{
    return std::to_string(statusOf(response)) + ", has json: " + (hasJson(response) ? "1" : "0");
}

// The result of a reply: the response's own when it failed; a failure with the
// error flag set (never an empty success) when a 2xx reply cannot be read.
inline teliq::Result malformed(const network::RestResponse& response, int32_t code, const std::string& why)
{
    auto result = teliq::Result::FailedResult(code, why, response.trackingId());
    result.httpStatusCode = response.status();
    return result;
}

inline teliq::Result resultOf(const network::RestResponse& response, int32_t malformedCode)
{
    if (response.errorHappened())
        return built(response);
    if (!hasJson(response))
        return malformed(response, malformedCode, "The answer is not JSON");
    return built(response);
}

// Calls a caller's callback once; what it throws is logged, never answered
// with a second call.
template <class Fn> void invokeOnce(const char* what, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("The callback of ") + what + " threw: " + e.what());
    } catch (...) {
        TELIQ_LOG(Error, std::string("The callback of ") + what + " threw");
    }
}

// One query value, percent-encoded as the query builder encodes it.
inline std::string encodeValue(const std::string& value)
{
    UriUtils::UrlParameters parameters("");
    parameters.add("v", value);
    return parameters.toString().substr(3);
}

// Client codes of unreadable answers.
constexpr int32_t kNoAnswer = 1503;
constexpr int32_t kRoomListUnreadable = 1504;
constexpr int32_t kRoomUnreadable = 1505;
constexpr int32_t kPostUnreadable = 1512;
constexpr int32_t kActivitiesUnreadable = 40001;
constexpr int32_t kInvalidKmsResponse = 39005;

} // namespace conversation::detail
