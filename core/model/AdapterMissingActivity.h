// One vector-clock counter of a room as the missing-activities query answers
// it: the activity that used it, or a no-op placeholder for an unused one.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#include <vector>

namespace transport {

struct AdapterMissingActivity {
    std::vector<AdapterActivity> activities;
    teliq::guid conversationId;
    bool isUsed = false;
};

} // namespace transport
