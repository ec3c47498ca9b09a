#include "core/store/DataWarehouseSerializers.h"

#include "core/model/VectorClock.h"
#include "core/store/DBLog_p.h"

#include <cerrno>
#include <cstdlib>

namespace DataWarehouseSerializers {
namespace {

std::vector<std::string> split(const std::string& text, char separator, bool removeEmpty)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!removeEmpty || !piece.empty())
            pieces.push_back(std::move(piece));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

// A decimal counter; an empty text is 0. A text that is not entirely a
// number in range is reported and read from its leading digits (0 when it
// has none or they overflow).
uint64_t readCounter(const std::string& text)
{
    if (text.empty())
        return 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    errno = 0;
    const unsigned long long value = digits > 0 ? std::strtoull(text.substr(0, digits).c_str(), nullptr, 10) : 0;
    const bool overflow = errno == ERANGE;
    if (digits != text.size() || overflow) {
        DBASSERT_FAILED("StringUtils::toUnsignedLongLong(value, result)", "");
        return overflow ? 0 : value;
    }
    return value;
}

void readTextForm(const std::string& text, VectorClock::Clock& clock)
{
    for (const auto& piece : split(text, ' ', true)) {
        const auto parts = split(piece, ':', false);
        if (clock.sourceClockName.empty() && parts.size() == 1) {
            clock.sourceClockName = piece;
        } else if (parts.size() == 2) {
            clock.counters.push_back({parts[0], readCounter(parts[1])});
        } else if (parts.size() > 2) {
            DBASSERT_FAILED("parts.size() == 2", "");
            clock.counters.push_back({parts[0], readCounter(parts[1])});
        } else {
            DBASSERT_FAILED("parts.size() == 2", "");
        }
    }
}

} // namespace

web::json::value toJson(const VectorClock::Clock& clock)
{
    auto json = web::json::value::object();
    json["sourceClockName"] = web::json::value::string(clock.sourceClockName);
    auto counters = web::json::value::array(clock.counters.size());
    for (size_t i = 0; i < clock.counters.size(); ++i) {
        auto counter = web::json::value::object();
        counter["name"] = web::json::value::string(clock.counters[i].name);
        counter["value"] = web::json::value::number(static_cast<uint64_t>(clock.counters[i].value));
        counters[i] = counter;
    }
    json["counters"] = counters;
    return json;
}

VectorClock::Clock toVectorClock(const web::json::value& json)
{
    VectorClock::Clock clock;
    if (!json.is_object())
        return clock;
    const auto& object = json.as_object();

    const auto source = object.find("sourceClockName");
    if (source != object.end() && source->second.is_string())
        readTextForm(source->second.as_string(), clock);

    const auto counters = object.find("counters");
    if (counters != object.end() && counters->second.is_array()) {
        for (const auto& element : counters->second.as_array()) {
            std::string name;
            uint64_t value = 0;
            if (element.is_object()) {
                const auto& entry = element.as_object();
                const auto nameField = entry.find("name");
                if (nameField != entry.end() && nameField->second.is_string())
                    name = nameField->second.as_string();
                const auto valueField = entry.find("value");
                if (valueField != entry.end() && valueField->second.is_number()) {
                    const auto number = valueField->second.as_number();
                    if (number.is_uint64())
                        value = number.to_uint64();
                    else if (number.is_int64() && number.to_int64() >= 0)
                        value = static_cast<uint64_t>(number.to_int64());
                }
            }
            clock.setClock(name, value);
        }
    }
    return clock;
}

} // namespace DataWarehouseSerializers
