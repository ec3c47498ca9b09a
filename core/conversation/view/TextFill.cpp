#include "core/conversation/view/TextFill.h"

#include "core/runtime/HtmlText.h"

std::string fillSlots(std::string_view format, const std::vector<std::pair<std::string, std::string>>& slots)
{
    std::string out;
    out.reserve(format.size());
    std::size_t position = 0;
    while (position < format.size()) {
        const auto open = format.find("{{", position);
        if (open == std::string_view::npos) {
            break;
        }
        const auto close = format.find("}}", open + 2);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view marker = format.substr(open + 2, close - open - 2);
        bool encode = false;
        constexpr std::string_view kEncode = ":encode";
        if (marker.size() > kEncode.size() && marker.substr(marker.size() - kEncode.size()) == kEncode) {
            marker.remove_suffix(kEncode.size());
            encode = true;
        }
        const std::string* value = nullptr;
        for (const auto& [name, slotValue] : slots) {
            if (name == marker) {
                value = &slotValue;
                break;
            }
        }
        out.append(format.substr(position, open - position));
        if (value) {
            out += encode ? htmlEncodeSimple(*value) : *value;
            position = close + 2;
        } else {
            // Not ours: keep the opening braces and read on after them, so a
            // slot that starts inside this text is still found.
            out += "{{";
            position = open + 2;
        }
    }
    out.append(format.substr(position));
    return out;
}

std::string stringApplyFormat(std::string_view format, const std::vector<std::string>& values)
{
    std::vector<std::pair<std::string, std::string>> slots;
    slots.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        slots.emplace_back(std::to_string(i), values[i]);
    }
    return fillSlots(format, slots);
}

std::string rawToken(std::string_view value)
{
    for (const char c : value) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == ':';
        if (!allowed) {
            return {};
        }
    }
    return std::string(value);
}
