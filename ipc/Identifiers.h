// Fixed identifiers of the event-channel helper's IPC, the same in the main
// program and the helper.
#pragma once

#include <string>

namespace identifiers {

// Prefix of the event-channel helper's channel names ("mdi" is the media
// helper's, so the two never collide for one channel identifier).
const std::string HalcynSharedMemoryId = "hyl";
// Target of every packet between the main program and the helper's application.
const std::string HalcynProcessId = "04c484ed-52ee-47f5-b1bc-41711619f846";

} // namespace identifiers
