// What the HTTP client hands to the completion callback of a REST request.
// A handle over one record; copies share the JSON body and nothing else.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace network {

class RestResponse {
public:
    enum class DataType : int32_t {
        none = 0,
        json = 1,
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // No answer at all: status 0, an error.
    RestResponse();
    // Error form: no body. The flag of the five-argument form is not kept.
    RestResponse(uint16_t status, const std::string& trackingId, uint64_t retryAfter, const std::string& message);
    RestResponse(uint16_t status, const std::string& trackingId, uint64_t retryAfter, const char* message);
    RestResponse(
        uint16_t status, const std::string& trackingId, uint64_t retryAfter, bool flag, const std::string& message);
    RestResponse(uint16_t status, const std::string& trackingId, uint64_t retryAfter, bool flag, const char* message);
    // JSON form: the body is kept and shared by copies. Outside 200..299 the
    // body's "message" and "errorCode" become the service's error text and code.
    RestResponse(
        web::json::value body, const std::string& trackingId, uint16_t status, bool retryable, bool flag = false);

    // A failed attempt that may be retried, whatever the status.
    static RestResponse retryErrorWithStatus(
        uint16_t status, const std::string& message, bool isClientError, const std::string& trackingId);

    RestResponse(const RestResponse& other);
    RestResponse& operator=(const RestResponse& other);
    RestResponse(RestResponse&& other) noexcept;
    RestResponse& operator=(RestResponse&& other) noexcept;
    ~RestResponse();

    // True when the status is outside 200..299 (or set by retryErrorWithStatus).
    bool errorHappened() const;
    bool retryable() const;
    bool sslError() const;
    bool isClientError() const;
    bool networkInterrupted() const;
    uint16_t status() const;
    // The status, or 1503 for a failure without any HTTP status.
    int32_t effectiveStatusCode() const;
    uint64_t retryAfter() const;
    const std::string& trackingId() const;
    const Headers& headers() const;
    DataType dataType() const;
    // The body; without one an assertion is reported and a shared null value returned.
    const web::json::value& json() const;
    const std::string& message() const;
    int32_t errorCode() const;

    // Written only by the HTTP client after construction.
    void setSslError(bool value);
    void setNetworkInterrupted(bool value);
    void setHeaders(Headers headers);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace network
