#include "core/runtime/JsonUtils.h"

namespace JsonUtils {

web::json::value make_json_value(const char* text)
{
    return web::json::value::string(text == nullptr ? std::string() : std::string(text));
}

} // namespace JsonUtils
