#include "core/conversation/FilteringRequest.h"

namespace teliq {

filtering_request::filtering_request(uint32_t maxFailures, size_t maxEntries)
    : mMaxFailures(maxFailures)
    , mMaxEntries(maxEntries == 0 ? 1 : maxEntries)
{
}

bool filtering_request::isBlocked(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mEntries.find(key);
    return found != mEntries.end() && found->second.blocked;
}

size_t filtering_request::size()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

filtering_request::Entry& filtering_request::entry(const std::string& key)
{
    auto found = mEntries.find(key);
    if (found != mEntries.end())
        return found->second;
    if (mEntries.size() >= mMaxEntries) {
        // Forget the oldest key that is not blocked; only when every key is
        // blocked does the oldest blocked one go.
        auto victim = mOrder.begin();
        for (auto it = mOrder.begin(); it != mOrder.end(); ++it) {
            auto candidate = mEntries.find(*it);
            if (candidate != mEntries.end() && !candidate->second.blocked) {
                victim = it;
                break;
            }
        }
        mEntries.erase(*victim);
        mOrder.erase(victim);
    }
    mOrder.push_back(key);
    return mEntries[key];
}

void filtering_request::record(
    const std::string& key, const teliq::Result& result, const std::function<void(uint32_t)>& onRecovered)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const bool failed = result.isError || result.errorCode != 0;
    if (!failed) {
        auto& e = entry(key);
        if (e.failures != 0 && onRecovered)
            onRecovered(e.failures);
        e.failures = 0;
        e.blocked = false;
        return;
    }
    // Only failures answered by a server count, not the client's own.
    if (result.isClientError)
        return;
    auto& e = entry(key);
    const uint32_t before = e.failures;
    e.failures = before + 1;
    e.blocked = before >= mMaxFailures - 1;
}

network::DownloadCallback filtering_request::make_callback(
    network::DownloadCallback callback, const std::string& key, std::function<void(uint32_t)> onRecovered)
{
    auto self = shared_from_this();
    return [self, callback = std::move(callback), key, onRecovered = std::move(onRecovered)](int progress,
               teliq::NamedBool<teliq::FinishedBoolTag> finished, const std::vector<unsigned char>& data,
               const std::string& text, const teliq::Result& result) {
        if (finished)
            self->record(key, result, onRecovered);
        callback(progress, finished, data, text, result);
    };
}

} // namespace teliq
