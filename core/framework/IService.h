// The service contract lives in the runtime, so services of any layer and the
// framework share one definition of it.
#pragma once

#include "core/runtime/IService.h"
