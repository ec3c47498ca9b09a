#include "core/runtime/AdapterExtractUtilities.h"

#include "core/runtime/TimeUtils.h"

#include <cpprest/json.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace AdapterExtractUtilities {

namespace {

// The member, or null when there is none (a non-object has no members).
const web::json::value* member(const web::json::value& json, const std::string& key)
{
    if (!json.is_object())
        return nullptr;
    const auto& object = json.as_object();
    const auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    return &it->second;
}

// Whether an integer number fits T, converting it when it does.
template <class T> bool integerFits(const web::json::number& number, T& value)
{
    if (!number.is_integral())
        return false;
    if constexpr (std::is_signed_v<T>) {
        if (!number.is_int64())
            return false;
        const int64_t v = number.to_int64();
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min())
            || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return false;
        value = static_cast<T>(v);
    } else {
        if (!number.is_uint64())
            return false;
        const uint64_t v = number.to_uint64();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return false;
        value = static_cast<T>(v);
    }
    return true;
}

} // namespace

template <class T> bool extract(const web::json::value& json, const std::string& key, T& out)
{
    const auto* m = member(json, key);
    if (m == nullptr || !m->is_number())
        return false;
    T value{};
    if (!integerFits(m->as_number(), value))
        return false;
    out = value;
    return true;
}

template bool extract<int>(const web::json::value&, const std::string&, int&);
template bool extract<long>(const web::json::value&, const std::string&, long&);
template bool extract<long long>(const web::json::value&, const std::string&, long long&);
template bool extract<unsigned long>(const web::json::value&, const std::string&, unsigned long&);
template bool extract<unsigned long long>(const web::json::value&, const std::string&, unsigned long long&);

bool extract(const web::json::value& json, const std::string& key, unsigned int& out)
{
    return extract<unsigned int>(json, key, out);
}

bool extract(const web::json::value& json, const std::string& key, std::string& out)
{
    const auto* m = member(json, key);
    if (m == nullptr || !m->is_string())
        return false;
    out = m->as_string();
    return true;
}

bool extract(const web::json::value& json, const std::string& key, std::vector<std::string>& out)
{
    const auto* m = member(json, key);
    if (m == nullptr || !m->is_array())
        return false;
    for (const auto& element : m->as_array()) {
        if (element.is_string())
            out.push_back(element.as_string());
    }
    return true;
}

bool extractTime(const web::json::value& json, const std::string& key, long& out)
{
    const auto* m = member(json, key);
    if (m == nullptr)
        return false;
    if (m->is_number()) {
        // Milliseconds as a number must fit the signed target as well.
        long value = 0;
        if (!integerFits(m->as_number(), value) || value < 0)
            return false;
        out = value;
        return true;
    }
    if (!m->is_string())
        return false;
    out = TimeUtils::toUnixEpoch(m->as_string());
    return out != -1;
}

void extractJson(const web::json::value& json, const std::string& key, std::string& out)
{
    const auto* m = member(json, key);
    if (m == nullptr || m->is_null())
        return;
    out = m->serialize();
}

} // namespace AdapterExtractUtilities
