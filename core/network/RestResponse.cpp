#include "core/network/RestResponse.h"

#include "core/model/Result.h"
#include "core/runtime/TeliqAssert.h"

#include <limits>

namespace network {

namespace {
bool isErrorStatus(uint16_t status)
{
    return static_cast<uint16_t>(status - 200) > 99;
}
} // namespace

struct RestResponse::Impl {
    bool errorHappened = false;
    bool retryable = false;
    bool sslError = false;
    bool isClientError = false;
    bool networkInterrupted = false;
    uint16_t status = 0;
    uint64_t retryAfter = 0;
    std::string trackingId;
    Headers headers;
    DataType dataType = DataType::none;
    std::shared_ptr<const web::json::value> body;
    std::string message;
    int32_t errorCode = 0;
};

RestResponse::RestResponse()
    : impl(std::make_unique<Impl>())
{
    impl->errorHappened = isErrorStatus(0);
}

RestResponse::RestResponse(
    uint16_t status, const std::string& trackingId, uint64_t retryAfter, const std::string& message)
    : RestResponse()
{
    impl->errorHappened = isErrorStatus(status);
    impl->status = status;
    impl->trackingId = trackingId;
    impl->retryAfter = retryAfter;
    impl->message = message;
}

RestResponse::RestResponse(uint16_t status, const std::string& trackingId, uint64_t retryAfter, const char* message)
    : RestResponse(status, trackingId, retryAfter, std::string(message ? message : ""))
{
}

RestResponse::RestResponse(
    uint16_t status, const std::string& trackingId, uint64_t retryAfter, bool, const std::string& message)
    : RestResponse(status, trackingId, retryAfter, message)
{
}

RestResponse::RestResponse(
    uint16_t status, const std::string& trackingId, uint64_t retryAfter, bool, const char* message)
    : RestResponse(status, trackingId, retryAfter, std::string(message ? message : ""))
{
}

RestResponse::RestResponse(web::json::value body, const std::string& trackingId, uint16_t status, bool retryable, bool)
    : RestResponse()
{
    impl->errorHappened = isErrorStatus(status);
    impl->retryable = retryable;
    impl->status = status;
    impl->trackingId = trackingId;
    impl->dataType = DataType::json;
    if (impl->errorHappened && body.is_object()) {
        const auto& object = body.as_object();
        auto message = object.find("message");
        if (message != object.end() && message->second.is_string())
            impl->message = message->second.as_string();
        auto code = object.find("errorCode");
        if (code != object.end() && code->second.is_number()) {
            const auto& number = code->second.as_number();
            if (number.is_int32())
                impl->errorCode = number.to_int32();
        }
    }
    impl->body = std::make_shared<const web::json::value>(std::move(body));
}

RestResponse RestResponse::retryErrorWithStatus(
    uint16_t status, const std::string& message, bool isClientError, const std::string& trackingId)
{
    RestResponse response;
    response.impl->errorHappened = true;
    response.impl->retryable = true;
    response.impl->isClientError = isClientError;
    response.impl->status = status;
    response.impl->message = message;
    response.impl->trackingId = trackingId;
    return response;
}

RestResponse::RestResponse(const RestResponse& other)
    : impl(std::make_unique<Impl>(*other.impl))
{
}

RestResponse& RestResponse::operator=(const RestResponse& other)
{
    if (this != &other)
        impl = std::make_unique<Impl>(*other.impl);
    return *this;
}

RestResponse::RestResponse(RestResponse&& other) noexcept
    : impl(std::make_unique<Impl>(std::move(*other.impl)))
{
}

RestResponse& RestResponse::operator=(RestResponse&& other) noexcept
{
    if (this != &other)
        *impl = std::move(*other.impl);
    return *this;
}

RestResponse::~RestResponse() = default;

bool RestResponse::errorHappened() const
{
    return impl->errorHappened;
}
bool RestResponse::retryable() const
{
    return impl->retryable;
}
bool RestResponse::sslError() const
{
    return impl->sslError;
}
bool RestResponse::isClientError() const
{
    return impl->isClientError;
}
bool RestResponse::networkInterrupted() const
{
    return impl->networkInterrupted;
}
uint16_t RestResponse::status() const
{
    return impl->status;
}

int32_t RestResponse::effectiveStatusCode() const
{
    return (impl->status == 0 && impl->errorHappened) ? 1503 : impl->status;
}

uint64_t RestResponse::retryAfter() const
{
    return impl->retryAfter;
}
const std::string& RestResponse::trackingId() const
{
    return impl->trackingId;
}
const RestResponse::Headers& RestResponse::headers() const
{
    return impl->headers;
}
RestResponse::DataType RestResponse::dataType() const
{
    return impl->dataType;
}

const web::json::value& RestResponse::json() const
{
    TELIQ_ASSERT(impl->dataType == RestResponse::DataType::json);
    if (impl->body)
        return *impl->body;
    static const web::json::value empty;
    return empty;
}

const std::string& RestResponse::message() const
{
    return impl->message;
}
int32_t RestResponse::errorCode() const
{
    return impl->errorCode;
}

void RestResponse::setSslError(bool value)
{
    impl->sslError = value;
}
void RestResponse::setNetworkInterrupted(bool value)
{
    impl->networkInterrupted = value;
}
void RestResponse::setHeaders(Headers headers)
{
    impl->headers = std::move(headers);
}

} // namespace network

namespace teliq {

Result Result::BuildResult(const network::RestResponse& response)
{
    Result result;
    result.httpStatusCode = response.effectiveStatusCode();
    result.errorCode = response.errorCode();
    result.isError = response.errorHappened();
    result.isClientError = response.isClientError();
    result.networkInterrupted = response.networkInterrupted();
    result.message = response.message();
    result.trackingId = response.trackingId();
    return result;
}

} // namespace teliq
