// Shared constants live in headers with internal linkage: each unit builds
// its own copy at start-up. These helpers let one test unit look at the
// copies another unit built.
#pragma once

#include <string>
#include <vector>

// Constants whose copies are compared across units, the composite pen-count
// keys among them (built from other constants of the same unit).
#define TELIQ_COPIED_CONSTANTS(X)                                                                                      \
    X(MessageActionTelemetry::ActionType::Delete)                                                                      \
    X(metrics::SyncBackFill::earliestTime)                                                                             \
    X(WhiteboardDrawingActionsTelemetryRecord::blackPenCount)                                                          \
    X(WhiteboardDrawingActionsTelemetryRecord::redPenCount)                                                            \
    X(WhiteboardDrawingActionsTelemetryRecord::greenPenCount)                                                          \
    X(WhiteboardDrawingActionsTelemetryRecord::bluePenCount)                                                           \
    X(CallEndReason::endedByVantor)                                                                                    \
    X(CallDiagnostics::EventName::CallRemoteEnded)                                                                     \
    X(SystemUtils::teliqLogName)                                                                                       \
    X(forwardSlash)                                                                                                    \
    X(FailureTelemetryRecord::exceptionType)

namespace constant_copies {

struct Copy {
    const char* name;
    const std::string* constant;
};

// The copies of the other unit, in the order of the list.
std::vector<Copy> otherUnit();

// A text the other unit built at its start-up from one of its constants.
const std::string& otherUnitStartupText();

} // namespace constant_copies
