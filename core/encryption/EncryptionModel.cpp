#include "core/encryption/EncryptionModel.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/network/GuardedCall.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <pplx/pplxtasks.h>

namespace model {

EncryptionModel::EncryptionModel(
    teliq::handle<IDataWarehouse> dataWarehouse, std::shared_ptr<ITimerManager> timerManager)
    : mDataWarehouse(std::move(dataWarehouse))
    , mTimerManager(std::move(timerManager))
{
}

EncryptionModel::KeyPtr EncryptionModel::getTokenFromMemory(const std::string& keyUri)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKeys.find(keyUri);
    return it == mKeys.end() ? nullptr : it->second;
}

size_t EncryptionModel::size()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeys.size();
}

void EncryptionModel::getToken(const std::string& keyUri, Handler handler)
{
    if (auto key = getTokenFromMemory(keyUri)) {
        // Always asynchronous, so callers see one threading rule. The handler
        // is guarded: pplx ends the program over an error left in a task.
        pplx::create_task([key, handler] { network::callGuarded(handler, key, teliq::Result()); });
        return;
    }
    std::shared_ptr<IDataWarehouse> store;
    try {
        store = mDataWarehouse.get_shared();
    } catch (const teliq::expired_reference_exception&) {
    }
    if (!store) {
        pplx::create_task([handler] {
            network::callGuarded(
                handler, nullptr, teliq::Result::FailedResult(encryption::error_codes::key_not_cached, "", ""));
        });
        return;
    }
    std::weak_ptr<EncryptionModel> weak = weak_from_this();
    store->getEncryptionKeyAsync(keyUri, [weak, keyUri, handler](const KeyPtr& key, const teliq::Result& result) {
        if (key && !result.errorHappened()) {
            if (auto self = weak.lock()) {
                std::lock_guard<std::mutex> lock(self->mMutex);
                self->mKeys[keyUri] = key;
            }
            handler(key, teliq::Result());
            return;
        }
        handler(nullptr, teliq::Result::FailedResult(encryption::error_codes::key_not_cached, "", ""));
    });
}

void EncryptionModel::storeToken(const std::string& keyUri, const KeyPtr& key)
{
    if (!key)
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mKeys[keyUri] = key;
    }
    try {
        if (auto store = mDataWarehouse.get_shared())
            store->storeEncryptionKeysAsync({key});
    } catch (const teliq::expired_reference_exception&) {
    }
}

void EncryptionModel::loadTokensFromPersistency()
{
    std::shared_ptr<IDataWarehouse> store;
    try {
        store = mDataWarehouse.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        return;
    }
    if (!store)
        return;
    std::weak_ptr<EncryptionModel> weak = weak_from_this();
    store->getEncryptionKeysAsync([weak](const std::vector<KeyPtr>& keys, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self || result.errorHappened())
            return;
        std::lock_guard<std::mutex> lock(self->mMutex);
        for (const auto& key : keys) {
            if (key)
                self->mKeys.emplace(key->mKeyUri, key);
        }
    });
}

} // namespace model
