// What the factory tests share across their two files.
#pragma once

#include "core/framework/CoreFramework.h"

#include <vector>

namespace fwtest {

// The call history, voicemail, integration and notes services the getters
// hand out, as the service contract.
std::vector<IService*> notesAreaServices(CoreFramework& framework);

} // namespace fwtest
