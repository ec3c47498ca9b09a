#include "core/constants/tests/ConstantCopies.h"
#include "core/constants/CommonConstants.h"
#include "core/constants/SystemUtils.h"
#include "core/constants/TelemetryRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(ConstantCopies, EveryUnitHoldsItsOwnEqualCopy)
{
#define TELIQ_COPY(constant) constant_copies::Copy{#constant, &(constant)},
    const std::vector<constant_copies::Copy> here = {TELIQ_COPIED_CONSTANTS(TELIQ_COPY)};
#undef TELIQ_COPY
    const std::vector<constant_copies::Copy> there = constant_copies::otherUnit();
    ASSERT_EQ(here.size(), there.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        EXPECT_STREQ(here[i].name, there[i].name);
        EXPECT_NE(here[i].constant, there[i].constant) << here[i].name;
        EXPECT_EQ(*here[i].constant, *there[i].constant) << here[i].name;
        EXPECT_FALSE(here[i].constant->empty()) << here[i].name;
    }
}

TEST(ConstantCopies, ReadableDuringStartUp)
{
    EXPECT_EQ(constant_copies::otherUnitStartupText(), "key color_#FF513D");
}

} // namespace
