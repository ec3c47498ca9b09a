// The key-value operations of the local store that table migrations record
// themselves with. The local store's interface derives from this one, so its
// getValue and setValues serve both.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class IKeyValueStore {
public:
    virtual ~IKeyValueStore() = default;
    // The stored text of the key; empty when there is none.
    virtual std::string getValue(const std::string& key) = 0;
    virtual void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
        std::function<void()> callback, bool urgent)
        = 0;
};
