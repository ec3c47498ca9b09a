// Builds small JSON bodies in one call: make_json(std::make_pair("name", value), ...)
// gives an object with one member per pair. Values may be std::string,
// const char*, teliq::guid (its text form), bool, unsigned long or a JSON
// value (copied, so objects and arrays nest). When a name occurs twice the
// first pair wins. Members come out in the JSON library's own order (sorted
// by name), never in argument order.
#pragma once

#include "core/runtime/Guid.h"

// cpprest's macro U would otherwise clash with other libraries' names (GoogleTest's among them).
#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace JsonUtils {

web::json::value make_json_value(const char* text);

namespace detail {

inline web::json::value toJson(const std::string& text)
{
    return web::json::value::string(text);
}
inline web::json::value toJson(const char* text)
{
    return make_json_value(text);
}
inline web::json::value toJson(const teliq::guid& id)
{
    return web::json::value::string(id.toTeliqString());
}
inline web::json::value toJson(bool flag)
{
    return web::json::value::boolean(flag);
}
inline web::json::value toJson(unsigned long number)
{
    // Signed when it fits; larger values stay unsigned rather than turning negative.
    if (number <= static_cast<unsigned long>(std::numeric_limits<int64_t>::max()))
        return web::json::value::number(static_cast<int64_t>(number));
    return web::json::value::number(static_cast<uint64_t>(number));
}
inline web::json::value toJson(const web::json::value& value)
{
    return value;
}

} // namespace detail

template <class V, class... Rest>
web::json::value make_json(const std::pair<const char*, V>& first, const Rest&... rest);

template <class V> web::json::value make_json(const std::pair<std::string, V>& first)
{
    web::json::value object;
    object[first.first] = detail::toJson(first.second);
    return object;
}

template <class V, class Next, class... Rest>
web::json::value make_json(const std::pair<std::string, V>& first, const Next& next, const Rest&... rest)
{
    // Assigned after the later pairs, so the first occurrence of a name wins.
    web::json::value object = make_json(next, rest...);
    object[first.first] = detail::toJson(first.second);
    return object;
}

template <class V, class... Rest>
web::json::value make_json(const std::pair<const char*, V>& first, const Rest&... rest)
{
    return make_json(std::pair<std::string, V>(std::string(first.first), first.second), rest...);
}

} // namespace JsonUtils
