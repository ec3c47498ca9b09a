// A message the user flagged. The flag id may be replaced by another thread
// (a local id becomes the server's), so it is read and written under the
// record's mutex.
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace model {

class MessageFlag {
public:
    MessageFlag(const teliq::guid& flagId, const teliq::guid& messageId_, const teliq::guid& conversationId_,
        int64_t flagTime_, bool pendingAdd_ = false, bool pendingRemove_ = false)
        : messageId(messageId_)
        , conversationId(conversationId_)
        , dateCreated(flagTime_)
        , pendingAdd(pendingAdd_)
        , pendingRemove(pendingRemove_)
        , m_flagId(flagId)
    {
    }

    teliq::guid getFlagId() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flagId;
    }
    void setFlagId(const teliq::guid& id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flagId = id;
    }

    const teliq::guid messageId;
    const teliq::guid conversationId;
    // Milliseconds since 1970; the server's time replaces the local one.
    std::atomic<int64_t> dateCreated;
    // The flags manager's request state.
    std::atomic<bool> pendingAdd;
    std::atomic<bool> pendingRemove;

private:
    mutable std::mutex m_mutex;
    teliq::guid m_flagId;
};

} // namespace model
