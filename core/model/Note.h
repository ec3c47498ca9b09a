// A note (task) of a room or of the user. Shared between the notes model, the
// notes service's pending changes and the bridge: the identifiers and texts
// are guarded by the note's own lock, the other fields are atomics. The local
// store accepts notes and keeps none.
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace model {

struct Note {
    Note() = default;
    Note(const teliq::guid& id_, const teliq::guid& conversationId_, const teliq::guid& assigneeId_,
        const teliq::guid& creatorId_, std::string type_, std::string encryptionKeyUrl_, bool isDecrypted_,
        std::string description_, std::string title_, float rank_, bool isComplete_, int64_t dueDate_,
        int64_t completedDate_, int64_t createdDate_, int64_t updatedDate_, int64_t deletedDate_)
        : id(id_)
        , conversationId(conversationId_)
        , assigneeId(assigneeId_)
        , creatorId(creatorId_)
        , type(std::move(type_))
        , encryptionKeyUrl(std::move(encryptionKeyUrl_))
        , isDecrypted(isDecrypted_)
        , description(std::move(description_))
        , title(std::move(title_))
        , rank(rank_)
        , isComplete(isComplete_)
        , dueDate(dueDate_)
        , completedDate(completedDate_)
        , createdDate(createdDate_)
        , updatedDate(updatedDate_)
        , deletedDate(deletedDate_)
    {
    }

    // Copies of the guarded fields, each taken under the lock.
    teliq::guid getId() const
    {
        std::lock_guard lock(mutex);
        return id;
    }
    teliq::guid getConversationId() const
    {
        std::lock_guard lock(mutex);
        return conversationId;
    }
    teliq::guid getAssigneeId() const
    {
        std::lock_guard lock(mutex);
        return assigneeId;
    }
    teliq::guid getCreatorId() const
    {
        std::lock_guard lock(mutex);
        return creatorId;
    }
    std::string getTitle() const
    {
        std::lock_guard lock(mutex);
        return title;
    }
    std::string getDescription() const
    {
        std::lock_guard lock(mutex);
        return description;
    }
    std::string getEncryptionKeyUrl() const
    {
        std::lock_guard lock(mutex);
        return encryptionKeyUrl;
    }
    std::string getType() const
    {
        std::lock_guard lock(mutex);
        return type;
    }

    teliq::guid id;
    teliq::guid conversationId;
    teliq::guid assigneeId;
    teliq::guid creatorId;
    std::string type;
    // Stays inside the core.
    std::string encryptionKeyUrl;
    std::atomic<bool> isDecrypted{false};
    std::string description;
    std::string title;
    std::atomic<float> rank{0};
    std::atomic<bool> isComplete{false};
    std::atomic<int64_t> dueDate{0};
    std::atomic<int64_t> completedDate{0};
    std::atomic<int64_t> createdDate{0};
    std::atomic<int64_t> updatedDate{0};
    std::atomic<int64_t> deletedDate{0};
    std::atomic<bool> isBeingUpdated{false};
    std::atomic<bool> isBeingRemoved{false};
    std::atomic<bool> isProvisional{false};
    mutable std::mutex mutex;
};

} // namespace model
