// Member look-ups shared by the parsers: one search per key, no copies.
#pragma once

#include <cpprest/json.h>

#include <string>

namespace transport::json {

// The member, or null when there is none (a non-object has no members).
inline const web::json::value* member(const web::json::value& value, const std::string& key)
{
    if (!value.is_object())
        return nullptr;
    const auto& object = value.as_object();
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

inline bool readBool(const web::json::value& value, const std::string& key, bool& out)
{
    const auto* m = member(value, key);
    if (m == nullptr || !m->is_boolean())
        return false;
    out = m->as_bool();
    return true;
}

// The text of a string member; empty otherwise.
inline std::string text(const web::json::value& value, const std::string& key)
{
    const auto* m = member(value, key);
    return m != nullptr && m->is_string() ? m->as_string() : std::string();
}

} // namespace transport::json
