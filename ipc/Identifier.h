// The unique part of a channel set's names.
#pragma once

#include <string>

namespace ipc::identifier {

// The process id, "_", a per-process counter from 1, "_" and 16 random hex
// digits. The random part keeps another local user from guessing the next
// names and creating them first.
std::string generate();

} // namespace ipc::identifier
