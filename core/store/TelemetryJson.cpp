#include "core/store/TelemetryJson.h"

#include "core/runtime/ITelemetryService.h"

#include <cpprest/json.h>

#include <type_traits>
#include <variant>

namespace overrideable {
std::function<std::string(const std::shared_ptr<model::TelemetryEventNode>&)> gTelemetryTreeToJsonText
    = &defaultTelemetryTreeToJsonText;
}

std::string defaultTelemetryTreeToJsonText(const std::shared_ptr<model::TelemetryEventNode>& node)
{
    if (!node || node->fields().empty())
        return web::json::value::null().serialize();
    auto object = web::json::value::object();
    for (const auto& [key, value] : node->fields()) {
        object[key] = std::visit(
            [](const auto& v) -> web::json::value {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    return web::json::value::string(v);
                else if constexpr (std::is_same_v<T, bool>)
                    return web::json::value::boolean(v);
                else
                    return web::json::value::number(v);
            },
            value);
    }
    return object.serialize();
}
