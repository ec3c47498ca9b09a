// How loudly a new message asks for attention, as the service pushes it.
#pragma once

#include <cstdint>

namespace model {

enum class AlertType : int32_t {
    None = 0,
    Full = 1,
    Visual = 2,
};

} // namespace model
