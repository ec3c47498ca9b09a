// Multicast callback list over one signature. Entries are bound weakly to an
// owner and fall silent once it is gone; raising calls the live entries in
// registration order on the raising thread, with the lock released.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace teliq {

template <typename Signature> class Delegate;

template <typename... Args> class Delegate<void(Args...)> {
public:
    struct Entry {
        // An unowned entry: always called, never dropped.
        Entry(const std::function<void(Args...)>& function)
            : hasOwner(false)
            , callback([function](const std::shared_ptr<void>&, Args... args) {
                if (!function)
                    throw std::bad_function_call();
                function(std::forward<Args>(args)...);
            })
        {
        }
        Entry(bool owned, std::weak_ptr<void> owner_,
            std::function<void(const std::shared_ptr<void>&, Args...)> callback_)
            : hasOwner(owned)
            , owner(std::move(owner_))
            , callback(std::move(callback_))
        {
        }

        bool hasOwner;
        std::weak_ptr<void> owner;
        std::function<void(const std::shared_ptr<void>&, Args...)> callback;
    };

    template <typename T>
    static Entry entry_from_member_function(const std::shared_ptr<T>& owner, void (T::*member)(Args...))
    {
        return Entry(true, std::weak_ptr<void>(owner), [member](const std::shared_ptr<void>& locked, Args... args) {
            std::shared_ptr<void> keep = locked;
            if (!keep)
                return;
            (static_cast<T*>(keep.get())->*member)(std::forward<Args>(args)...);
        });
    }

    template <typename T>
    static Entry entry_from_lambda(const std::shared_ptr<T>& owner, const std::function<void(Args...)>& function)
    {
        return Entry(true, std::weak_ptr<void>(owner), [function](const std::shared_ptr<void>& locked, Args... args) {
            if (!locked)
                return;
            if (!function)
                throw std::bad_function_call();
            function(std::forward<Args>(args)...);
        });
    }

    template <typename T>
    static Entry entry_from_lambda2(
        const std::shared_ptr<T>& owner, const std::function<void(const std::shared_ptr<T>&, Args...)>& function)
    {
        return Entry(true, std::weak_ptr<void>(owner), [function](const std::shared_ptr<void>& locked, Args... args) {
            if (!locked)
                return;
            if (!function)
                throw std::bad_function_call();
            function(std::static_pointer_cast<T>(locked), std::forward<Args>(args)...);
        });
    }

    template <typename T> class callback_builder {
    public:
        callback_builder(std::shared_ptr<T> owner, Delegate* delegate)
            : owner_(std::move(owner))
            , delegate_(delegate)
        {
        }
        void operator,(void (T::*member)(Args...)) { delegate_->addEntry(entry_from_member_function(owner_, member)); }
        void operator,(const std::function<void(Args...)>& function)
        {
            delegate_->addEntry(entry_from_lambda(owner_, function));
        }

    private:
        std::shared_ptr<T> owner_;
        Delegate* delegate_;
    };

    // delegate += this, &Class::member;  (the object must be owned through shared-from-this)
    template <typename T> callback_builder<T> operator+=(T* object)
    {
        return callback_builder<T>(std::static_pointer_cast<T>(object->shared_from_this()), this);
    }

    void addEntry(const Entry& entry)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        entries_.push_back(entry);
    }

    // Drops the entries whose owner is gone and returns copies of the rest.
    std::vector<Entry> getEntries() const
    {
        std::vector<Entry> result;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Stale entries are destroyed under the lock but after the list is
        // whole again, so a destructor that reaches this delegate finds it intact.
        std::vector<Entry> stale;
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        for (auto& entry : entries_) {
            if (entry.hasOwner && entry.owner.expired()) {
                stale.push_back(std::move(entry));
            } else {
                result.push_back(entry);
                kept.push_back(std::move(entry));
            }
        }
        entries_.swap(kept);
        kept.clear();
        return result;
    }

    void operator()(Args... args) const
    {
        const auto snapshot = getEntries();
        for (const auto& entry : snapshot) {
            std::shared_ptr<void> owner = entry.owner.lock();
            if (!entry.callback)
                throw std::bad_function_call();
            entry.callback(owner, args...);
        }
    }

private:
    mutable std::recursive_mutex mutex_;
    mutable std::vector<Entry> entries_;
};

} // namespace teliq
