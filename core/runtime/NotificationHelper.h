// Registries of listeners of one callback interface. A registry holds its
// listeners weakly: registering never lengthens a listener's life, and a
// listener leaves by being destroyed. Firing calls every live listener in
// registration order on the firing thread, outside the registry's lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

template <typename Callback> class NotificationHelper {
public:
    using Action = std::function<void(const std::shared_ptr<Callback>&)>;
    using Filter = std::function<bool(const std::weak_ptr<Callback>&)>;

    virtual ~NotificationHelper() = default;

    // Adds the listener unless it is already registered and alive.
    void registerCallback(const std::shared_ptr<Callback>& callback)
    {
        if (!callback)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : callbacks_) {
            auto live = entry.lock();
            if (live && live.get() == callback.get())
                return;
        }
        callbacks_.push_back(callback);
    }

    void fireNotification(const Action& action, const Filter& filter = acceptAll())
    {
        const auto snapshot = removeExpiredCallbacks();
        for (const auto& entry : snapshot) {
            auto listener = entry.lock();
            if (!listener)
                continue;
            if (!filter(std::weak_ptr<Callback>(listener)))
                continue;
            action(listener);
        }
    }

protected:
    // The live entries. Entries whose listener is gone are dropped from the
    // list and reported once to callbackErased, under the registry's lock.
    std::vector<std::weak_ptr<Callback>> removeExpiredCallbacks()
    {
        std::vector<std::weak_ptr<Callback>> live;
        std::lock_guard<std::mutex> lock(mutex_);
        if (callbacks_.empty())
            return live;
        live.reserve(callbacks_.size());
        std::vector<std::weak_ptr<Callback>> kept;
        kept.reserve(callbacks_.size());
        for (auto& entry : callbacks_) {
            if (entry.use_count() > 0) {
                live.push_back(entry);
                kept.push_back(std::move(entry));
            } else {
                callbackErased(entry);
            }
        }
        callbacks_.swap(kept);
        return live;
    }

    // Told of each listener that has gone; called with the registry's lock held.
    virtual void callbackErased(const std::weak_ptr<Callback>&) { }

    static Filter acceptAll()
    {
        return [](const std::weak_ptr<Callback>&) { return true; };
    }

    std::mutex mutex_;

private:
    std::vector<std::weak_ptr<Callback>> callbacks_;
};

// A registry whose listeners register text keys; a keyed fire reaches the
// listeners that registered exactly that key.
template <typename Callback> class StringAssociativeNotificationHelper : public NotificationHelper<Callback> {
public:
    using Base = NotificationHelper<Callback>;
    using typename Base::Action;

    ~StringAssociativeNotificationHelper() override = default;

    // Records (or replaces) the listener's keys and registers it.
    virtual void registerCallback(const std::shared_ptr<Callback>& callback, const std::vector<std::string>& keys)
    {
        {
            std::lock_guard<std::mutex> lock(this->mutex_);
            keys_[std::weak_ptr<Callback>(callback)] = keys;
        }
        Base::registerCallback(callback);
    }

    void fireNotification(const Action& action, const std::string& key)
    {
        KeyTable copy;
        {
            std::lock_guard<std::mutex> lock(this->mutex_);
            copy = keys_;
        }
        Base::fireNotification(action, [copy = std::move(copy), &key](const std::weak_ptr<Callback>& listener) {
            auto it = copy.find(listener);
            if (it == copy.end())
                return false;
            for (const auto& registered : it->second) {
                if (registered == key)
                    return true;
            }
            return false;
        });
    }

protected:
    void callbackErased(const std::weak_ptr<Callback>& callback) override { keys_.erase(callback); }

private:
    using KeyTable
        = std::map<std::weak_ptr<Callback>, std::vector<std::string>, std::owner_less<std::weak_ptr<Callback>>>;
    KeyTable keys_;
};
