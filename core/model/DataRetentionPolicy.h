// How long the messages of rooms under one policy address are kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace model {

struct DataRetentionPolicy {
    DataRetentionPolicy() = default;
    explicit DataRetentionPolicy(std::string url, int32_t periodDays = -1, int64_t periodCachedTime = 0)
        : dataRetentionPolicyURL(std::move(url))
        , retentionPeriodDays(periodDays)
        , retentionPeriodCachedTime(periodCachedTime)
    {
    }

    std::string dataRetentionPolicyURL;
    // Days; -1 when the policy sets no period.
    std::atomic<int32_t> retentionPeriodDays{-1};
    // Milliseconds since 1970 when the period was last set.
    std::atomic<int64_t> retentionPeriodCachedTime{0};
    int32_t displayUnit = 1;
    int32_t displayDays = -1;
    int32_t displayMonths = -1;
    int32_t displayYears = -1;
};

} // namespace model
