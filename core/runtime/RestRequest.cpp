#include "core/runtime/RestRequest.h"

namespace network {

RestRequest::RestRequest(HttpMethod method_, const std::string& url_, const std::string& action_,
    const web::json::value& body_, const std::map<std::string, std::string>& headers_,
    const std::vector<uint16_t>& acceptableStatusCodes_)
    : method(method_)
    , url(url_)
    , action(action_)
    , body(body_)
    , headers(headers_)
    , acceptableStatusCodes(acceptableStatusCodes_)
{
}

RestRequest::RestRequest(HttpMethod method_, MicroService service_, const std::string& action_,
    const web::json::value& body_, const std::map<std::string, std::string>& headers_,
    const std::vector<uint16_t>& acceptableStatusCodes_)
    : method(method_)
    , service(service_)
    , action(action_)
    , body(body_)
    , headers(headers_)
    , acceptableStatusCodes(acceptableStatusCodes_)
{
}

RestRequest::RestRequest(HttpMethod method_, MicroService service_, const std::string& action_,
    const web::json::value& body_, const std::string& eventName_, const std::map<std::string, std::string>& headers_,
    const std::vector<uint16_t>& acceptableStatusCodes_)
    : RestRequest(method_, service_, action_, body_, headers_, acceptableStatusCodes_)
{
    eventName = eventName_;
}

DataTransferRequest::DataTransferRequest(const std::string& remoteUri_, const Transform& transform_,
    const DataTransferTelemetry& telemetry_, int64_t timeout_)
    : remoteUri(remoteUri_)
    , transform(transform_)
    , timeout(timeout_)
    , telemetry(telemetry_)
{
}

DataTransferRequest::DataTransferRequest(const std::string& remoteUri_, const std::string& localPath_,
    const Transform& transform_, const DataTransferTelemetry& telemetry_, int64_t timeout_)
    : remoteUri(remoteUri_)
    , localPath(localPath_)
    , transform(transform_)
    , timeout(timeout_)
    , telemetry(telemetry_)
{
}

DataTransferRequest::DataTransferRequest(const std::string& remoteUri_, const Bytes& data_, const Transform& transform_,
    const DataTransferTelemetry& telemetry_, int64_t timeout_)
    : remoteUri(remoteUri_)
    , data(data_)
    , transform(transform_)
    , timeout(timeout_)
    , telemetry(telemetry_)
{
}

} // namespace network
