// A shared pointer that several threads read while one replaces it.
//
// The store's connections are swapped at sign-in, sign-out and re-creation on
// the database thread while callers on other threads take them to queue work;
// a plain shared_ptr member would be a data race. Readers take a snapshot with
// load() (or through ->, which holds the snapshot for the full expression).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace DatabaseWrapper {

template <typename T> class SharedSlot {
public:
    SharedSlot() = default;
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;

    std::shared_ptr<T> load() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValue;
    }

    SharedSlot& operator=(std::shared_ptr<T> value)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mValue.swap(value);
        }
        // The previous value is released here, outside the lock: closing a
        // connection may run code that reads this slot.
        return *this;
    }

    void reset() { *this = nullptr; }

    operator std::shared_ptr<T>() const { return load(); }
    std::shared_ptr<T> operator->() const { return load(); }
    explicit operator bool() const { return load() != nullptr; }

private:
    mutable std::mutex mMutex;
    std::shared_ptr<T> mValue;
};

} // namespace DatabaseWrapper
