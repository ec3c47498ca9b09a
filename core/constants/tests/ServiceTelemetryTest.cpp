#include "core/constants/ServiceTelemetry.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayConfig, DescribesScaleFactors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "AA-"},
        {"1", "AA-1"},
        {"2", "BA-2"},
        {"1.5", "CA-1.5"},
        {"2;2", "BB-2;2"},
        {"1;1", "AB-1;1"},
        {"1;2", "BC-1;2"},
        {"1;1.5", "CC-1;1.5"},
        {"2.0;2", "BB-2.0;2"},
        // An unreadable part ends the reading; the spread letter is then B.
        {"2;x;1.5", "BB-2;x;1.5"},
        {"x", "AA-x"},
        {"1;", "AB-1;"},
    };
    for (const auto& [description, expected] : cases) {
        EXPECT_EQ(LoginTelemetryRecord::displayConfigValue(description), expected) << description;
    }
}

} // namespace
