// What the lower layers need of the encryption service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/Result.h"

#include <functional>

class IEncryptionService {
public:
    virtual ~IEncryptionService() = default;
    // Pings the key service over its message channel; the reply comes back
    // asynchronously, and may never come.
    virtual void ping(std::function<void(const teliq::Result&)> callback) = 0;
};
