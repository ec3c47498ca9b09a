#include "core/network/DeviceRecord.h"

namespace network {

namespace {
bool hasWrongType(
    const web::json::value& object, const char* name, web::json::value::value_type type, std::string& reason)
{
    if (!object.has_field(name))
        return false;
    if (object.at(name).type() == type)
        return false;
    reason = std::string("member \"") + name + "\" has the wrong type";
    return true;
}
} // namespace

bool validateDeviceRecord(const web::json::value& record, std::string& reason)
{
    using Type = web::json::value::value_type;
    if (!record.is_object()) {
        reason = "the device record is not an object";
        return false;
    }
    if (!record.has_field("webSocketUrl")) {
        reason = "the device record has no \"webSocketUrl\"";
        return false;
    }
    if (hasWrongType(record, "url", Type::String, reason) || hasWrongType(record, "userId", Type::String, reason)
        || hasWrongType(record, "features", Type::Object, reason)
        || hasWrongType(record, "services", Type::Object, reason)
        || hasWrongType(record, "serviceCollection", Type::Object, reason)
        || hasWrongType(record, "serviceHostMap", Type::Object, reason))
        return false;
    if (record.has_field("serviceHostMap")) {
        const auto& hostMap = record.at("serviceHostMap");
        if (hasWrongType(hostMap, "serviceLinks", Type::Object, reason)
            || hasWrongType(hostMap, "hostCatalog", Type::Object, reason))
            return false;
    }
    return true;
}

} // namespace network
