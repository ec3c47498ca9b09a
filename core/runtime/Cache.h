// A small in-memory cache with a maximum number of items. Every hit and every
// store stamps the item with Clock's current time; when a new key arrives and
// the cache is full, the least recently used tenth is dropped. No lock and no
// expiry of its own: owners call it under their own mutex (lookups change it).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace Utils {

template <class Key, class Value, class Clock = std::chrono::steady_clock> struct CacheItem {
    Value value{};
    Key key{};
    // True only in the result of a lookup that found nothing.
    bool notFound = false;
    typename Clock::time_point lastAccess{};
};

template <class Key, class Value, class Clock = std::chrono::steady_clock> class Cache {
public:
    using Item = CacheItem<Key, Value, Clock>;

    // Replaces the value of an existing key in place (never evicting), or
    // makes room and appends a new item.
    void insert(const Key& key, const Value& value)
    {
        for (auto& item : m_items) {
            if (item.key == key) {
                item.value = value;
                item.key = key;
                item.notFound = false;
                item.lastAccess = Clock::now();
                return;
            }
        }
        makeMoreStorageIfNeeded();
        m_items.push_back(Item{value, key, false, Clock::now()});
    }

    // The capacity (at least 1); items beyond it are dropped from the end of the list.
    void reserve(std::size_t n)
    {
        m_capacity = n == 0 ? 1 : n;
        if (m_items.size() > m_capacity)
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_capacity), m_items.end());
        m_items.reserve(m_capacity);
    }

    // A copy of the item, refreshing its time; notFound set on a miss.
    Item get(const Key& key)
    {
        for (auto& item : m_items) {
            if (item.key == key) {
                item.lastAccess = Clock::now();
                return item;
            }
        }
        Item miss;
        miss.notFound = true;
        return miss;
    }

    void makeMoreStorageIfNeeded()
    {
        if (m_items.size() < m_capacity)
            return;
        std::sort(
            m_items.begin(), m_items.end(), [](const Item& a, const Item& b) { return a.lastAccess > b.lastAccess; });
        const std::size_t drop = m_items.size() / 10 + (m_items.size() % 10 != 0 ? 1 : 0);
        m_items.erase(m_items.end() - static_cast<std::ptrdiff_t>(drop), m_items.end());
    }

    std::size_t size() const { return m_items.size(); }
    std::size_t capacity() const { return m_capacity; }

private:
    std::vector<Item> m_items;
    std::size_t m_capacity = 1;
};

} // namespace Utils
