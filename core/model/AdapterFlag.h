// A flag the user put on a message, as the flags service keeps it.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#include <cstdint>

namespace transport {

enum FlagError : int32_t {
    NoError = 0,
    Failed = 1,
    // The flags service answered 400.
    BadRequest = 2,
};

struct AdapterFlag {
    teliq::guid flagId;
    // Names the flagged message: its room, id and address.
    AdapterActivity activity;
    int64_t dateCreated = 0;
};

} // namespace transport
