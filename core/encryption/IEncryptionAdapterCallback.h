// What the key-service adapter tells its owner.
#pragma once

#include "core/model/Result.h"

#include <memory>
#include <string>

namespace model {
class EncryptionKey;
}

class IEncryptionAdapterCallback {
public:
    virtual void onEphemeralKeyStateChanged(const teliq::Result& result) = 0;
    virtual void onKeyBound(const std::shared_ptr<model::EncryptionKey>& key) = 0;
    virtual void onKeyDisallowed(const std::string& keyUri) = 0;
    virtual ~IEncryptionAdapterCallback() = default;
};
