// A fixed table with one slot per value of a contiguous range of an
// enumeration, stored inline in its holder. A key outside the range reads an
// extra fallback slot that always stays empty.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace teliq {

namespace storage {
// Each slot is read and written atomically on its own.
template <typename V> struct atomic {
};
// No synchronisation; slots own their objects.
template <typename V> struct plain {
};
} // namespace storage

template <typename V, typename E, E First, E Last, typename Storage> class enum_set;

template <typename E, E First, E Last> struct enum_range {
    using U = std::underlying_type_t<E>;
    static constexpr size_t count = static_cast<size_t>(static_cast<U>(Last) - static_cast<U>(First)) + 1;
    // The slot of a key; the fallback slot for a key outside the range.
    static constexpr size_t index(E key)
    {
        const auto offset = static_cast<size_t>(static_cast<U>(key) - static_cast<U>(First));
        return offset > count - 1 ? count : offset;
    }
};

// Shared pointers in atomic slots.
template <typename V, typename E, E First, E Last> class enum_set<V, E, First, Last, storage::atomic<V>> {
    using Range = enum_range<E, First, Last>;

public:
    enum_set() { clear(); }
    ~enum_set()
    {
        for (size_t i = Range::count + 1; i-- > 0;)
            std::atomic_store(&slots_[i], V());
    }
    enum_set(const enum_set&) = delete;
    enum_set& operator=(const enum_set&) = delete;

    V get(E key) const { return std::atomic_load(&slots_[Range::index(key)]); }

    // Stores, then reads the slot back: normally the value just stored, or a
    // value another thread stored in between; never the replaced one.
    template <typename T> V set(E key, const T& value)
    {
        const size_t slot = Range::index(key);
        if (slot == Range::count)
            return std::atomic_load(&slots_[Range::count]);
        {
            V replaced = std::atomic_exchange(&slots_[slot], V(value));
            // released here, outside the slot's atomic section
        }
        return std::atomic_load(&slots_[slot]);
    }

    void clear()
    {
        const V empty = std::atomic_load(&slots_[Range::count]);
        for (size_t i = 0; i < Range::count; ++i)
            std::atomic_store(&slots_[i], empty);
    }

private:
    std::array<V, Range::count + 1> slots_{};
};

// Owning plain pointers: a store deletes the object it replaces.
template <typename V, typename E, E First, E Last> class enum_set<V*, E, First, Last, storage::plain<V*>> {
    using Range = enum_range<E, First, Last>;

public:
    enum_set() = default;
    ~enum_set()
    {
        for (size_t i = Range::count + 1; i-- > 0;) {
            V* object = slots_[i];
            slots_[i] = nullptr;
            delete object;
        }
    }
    enum_set(const enum_set&) = delete;
    enum_set& operator=(const enum_set&) = delete;

    V* get(E key) const { return slots_[Range::index(key)]; }
    V* operator[](E key) const { return get(key); }

    // Takes ownership; an object given for a key outside the range is deleted.
    void set(E key, V* object)
    {
        const size_t slot = Range::index(key);
        if (slot == Range::count) {
            delete object;
            return;
        }
        V* replaced = slots_[slot];
        slots_[slot] = object;
        if (replaced != object)
            delete replaced;
    }

private:
    std::array<V*, Range::count + 1> slots_{};
};

} // namespace teliq
