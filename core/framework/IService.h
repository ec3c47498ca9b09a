// The service contract lives with the runtime, so that services above the
// framework keep the very same class.
#pragma once

#include "core/runtime/IService.h"
