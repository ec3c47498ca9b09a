#include "core/richtext/TextTemplater.h"

#include "core/runtime/HtmlText.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

#include <charconv>

TextTemplater::TextTemplater(const std::string& templateText)
    : m_template(templateText)
{
    std::size_t position = 0;
    while (position < m_template.size()) {
        const auto open = m_template.find("{{", position);
        if (open == std::string::npos) {
            break;
        }
        const auto close = m_template.find("}}", open + 2);
        if (close == std::string::npos) {
            break;
        }
        MarkerEntry entry;
        entry.literal = m_template.substr(position, open - position);
        const auto parts = StringUtils::split(m_template.substr(open + 2, close - open - 2), ':', false);
        if (!parts.empty()) {
            entry.name = parts[0];
        }
        entry.raw = parts.size() > 1 && parts[1] == "raw";
        m_entries.push_back(std::move(entry));
        position = close + 2;
    }
    if (position < m_template.size()) {
        m_entries.push_back(MarkerEntry{m_template.substr(position), std::string(), false});
    }
}

template <typename Lookup> std::string TextTemplater::fill(const Lookup& lookup) const
{
    std::string out;
    out.reserve(m_template.size());
    for (const auto& entry : m_entries) {
        out += entry.literal;
        if (entry.name.empty()) {
            continue;
        }
        if (const std::string* value = lookup(entry.name)) {
            out += entry.raw ? *value : htmlEncodeSimple(*value);
        } else {
            out += "{{" + entry.name + "}}";
        }
    }
    return out;
}

std::string TextTemplater::execute(const std::vector<std::pair<std::string, std::string>>& values) const
{
    return fill([&](const std::string& name) -> const std::string* {
        for (const auto& [key, value] : values) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    });
}

std::string TextTemplater::execute(const std::map<std::string, std::string>& values) const
{
    return fill([&](const std::string& name) -> const std::string* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    });
}

std::string TextTemplater::execute(const std::vector<std::string>& arguments) const
{
    std::string out;
    out.reserve(m_template.size());
    for (const auto& entry : m_entries) {
        out += entry.literal;
        if (entry.name.empty()) {
            continue;
        }
        long long index = -1;
        const char* first = entry.name.data();
        const char* last = first + entry.name.size();
        const auto [end, error] = std::from_chars(first, last, index);
        const bool valid = error == std::errc() && end == last && index >= 0
            && static_cast<unsigned long long>(index) < arguments.size();
        if (valid) {
            out += arguments[static_cast<std::size_t>(index)];
        } else {
            TELIQ_ASSERT_MSG(false, "Text template marker index was greater than number of markers");
        }
    }
    return out;
}
