#include "core/encryption/KeyContainer.h"

namespace encryption {

std::shared_ptr<model::EncryptionKey> KeyContainer::getUnboundKey()
{
    std::lock_guard<std::mutex> lock(mKeysMutex);
    if (mUnboundKeys.empty())
        return nullptr;
    auto key = std::move(mUnboundKeys.back());
    mUnboundKeys.pop_back();
    return key;
}

} // namespace encryption
