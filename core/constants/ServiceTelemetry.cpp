#include "core/constants/ServiceTelemetry.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace LoginTelemetryRecord {

namespace {

// Reads the leading number of a part, whatever the process locale: a
// toolkit that adopts a decimal-comma locale must not turn "1.5" into 1.
bool readFactor(const std::string& part, double& factor)
{
    const char* first = part.data();
    const char* last = part.data() + part.size();
    while (first != last && (*first == ' ' || *first == '\t')) {
        ++first;
    }
    if (first != last && *first == '+') {
        ++first;
    }
    return std::from_chars(first, last, factor).ec == std::errc();
}

} // namespace

std::string displayConfigValue(const std::string& displayDescription)
{
    std::vector<std::string> parts;
    if (!displayDescription.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t at = displayDescription.find(';', start);
            parts.push_back(displayDescription.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) {
                break;
            }
            start = at + 1;
        }
    }

    bool anyNotOne = false;
    bool anyFractional = false;
    bool allEqual = true;
    bool unreadable = false;
    double firstFactor = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        double factor = 0.0;
        if (!readFactor(parts[i], factor)) {
            // A part that is no number ends the reading.
            unreadable = true;
            break;
        }
        if (factor != 1.0) {
            anyNotOne = true;
        }
        if (factor != std::floor(factor)) {
            anyFractional = true;
        }
        if (i == 0) {
            firstFactor = factor;
        } else if (factor != firstFactor) {
            allEqual = false;
        }
    }

    std::string value;
    value += anyFractional ? 'C' : anyNotOne ? 'B' : 'A';
    value += parts.size() <= 1 ? 'A' : (unreadable || allEqual) ? 'B' : 'C';
    value += '-';
    value += displayDescription;
    return value;
}

} // namespace LoginTelemetryRecord
