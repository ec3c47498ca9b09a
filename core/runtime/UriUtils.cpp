#include "core/runtime/UriUtils.h"

namespace UriUtils {

namespace {

std::string encodeQueryValue(const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~' || c == ',' || c == ':' || c == '@' || c == '/';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

std::string UrlParameters::toString() const
{
    std::string query;
    for (const auto& [key, value] : m_parameters) {
        query += query.empty() ? '?' : '&';
        query += key;
        query += '=';
        query += encodeQueryValue(value);
    }
    return m_base + query;
}

} // namespace UriUtils
