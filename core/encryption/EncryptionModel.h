// The content keys the client holds: in memory, backed by the local store.
#pragma once

#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class IDataWarehouse;
class ITimerManager;

namespace model {

class EncryptionKey;

class EncryptionModel : public std::enable_shared_from_this<EncryptionModel> {
public:
    using KeyPtr = std::shared_ptr<EncryptionKey>;
    using Handler = std::function<void(const KeyPtr&, const teliq::Result&)>;

    EncryptionModel(teliq::handle<IDataWarehouse> dataWarehouse, std::shared_ptr<ITimerManager> timerManager);

    // Null when the key is not in memory.
    KeyPtr getTokenFromMemory(const std::string& keyUri);
    // Replies on another thread: the key from memory, or from the store (kept
    // in memory then), or a failure with key_not_cached.
    void getToken(const std::string& keyUri, Handler handler);
    // Keeps the key in memory and in the store.
    void storeToken(const std::string& keyUri, const KeyPtr& key);
    void loadTokensFromPersistency();
    size_t size();

private:
    teliq::handle<IDataWarehouse> mDataWarehouse;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::mutex mMutex;
    std::unordered_map<std::string, KeyPtr> mKeys;
};

} // namespace model
