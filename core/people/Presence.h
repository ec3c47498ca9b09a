// A contact's presence as the presence cache keeps it: the one presence
// record of the core, shared with the layers that show it.
#pragma once

#include "core/model/Presence.h"

#include <string>

namespace model {

std::string toString(PresenceState state);

} // namespace model
