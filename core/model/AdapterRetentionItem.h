// The retention policy behind one retention address.
#pragma once

#include <cstdint>
#include <string>

namespace transport {

struct AdapterRetentionItem {
    std::string retentionUrl;
    int32_t retentionDays = -1;
    int32_t status = 0;
    int32_t displayFirst = -1;
    int32_t displaySecond = -1;
    int32_t displayThird = -1;
    std::string displayUnit = "DAYS";
};

} // namespace transport
