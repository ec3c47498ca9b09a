// The other unit of the copy comparison: no tests, only its own copies.
#include "core/constants/CommonConstants.h"
#include "core/constants/SystemUtils.h"
#include "core/constants/TelemetryRecords.h"
#include "core/constants/tests/ConstantCopies.h"

namespace {

// Built during this unit's start-up, after the header constants above.
const std::string startupText = "key " + WhiteboardDrawingActionsTelemetryRecord::redPenCount;

} // namespace

namespace constant_copies {

std::vector<Copy> otherUnit()
{
#define TELIQ_COPY(constant) Copy{#constant, &(constant)},
    return {TELIQ_COPIED_CONSTANTS(TELIQ_COPY)};
#undef TELIQ_COPY
}

const std::string& otherUnitStartupText()
{
    return startupText;
}

} // namespace constant_copies
