// The application's lifecycle state and the text the state file holds for it.
#pragma once

#include <cstdint>
#include <string>

enum ApplicationLifecycleState : int32_t {
    started = 0,
    logging_in = 1,
    logged_in = 2,
    signing_out = 3,
    exiting = 4,
};

std::string toString(ApplicationLifecycleState state);
