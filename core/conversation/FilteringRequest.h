// Remembers, per key, how many finished transfers in a row failed at the
// server, and blocks a key after a given number of them. Wraps a transfer
// callback so that each finished outcome is recorded before the caller hears
// of it. Its memory is bounded: past the limit, the oldest unblocked keys are
// forgotten first.
#pragma once

#include "core/network/IHttpRequestManager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace teliq {

class filtering_request : public std::enable_shared_from_this<filtering_request> {
public:
    struct Entry {
        uint32_t failures = 0;
        bool blocked = false;
    };

    static constexpr size_t kDefaultMaxEntries = 4096;

    explicit filtering_request(uint32_t maxFailures, size_t maxEntries = kDefaultMaxEntries);

    bool isBlocked(const std::string& key);
    size_t size();

    network::DownloadCallback make_callback(
        network::DownloadCallback callback, const std::string& key, std::function<void(uint32_t)> onRecovered);

    // Classifies one finished outcome of the key.
    void record(const std::string& key, const teliq::Result& result, const std::function<void(uint32_t)>& onRecovered);

private:
    // mMutex held.
    Entry& entry(const std::string& key);

    std::map<std::string, Entry> mEntries;
    // Keys in the order they were first seen, to forget the oldest first.
    std::deque<std::string> mOrder;
    std::mutex mMutex;
    uint32_t mMaxFailures;
    size_t mMaxEntries;
};

} // namespace teliq
