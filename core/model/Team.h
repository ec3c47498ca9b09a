// A team: a group of rooms with a general room. Shared between the team
// service, its rooms and the local store; the ids, texts and room list are
// guarded by the team's mutex, the flags are atomic and read without it.
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace model {

class Conversation;

class Team {
public:
    using Rooms = std::vector<std::shared_ptr<Conversation>>;

    Team(const teliq::guid& id, const teliq::guid& generalConversationId, const std::string& title,
        const std::string& summary, const std::string& encryptionKeyUrl, bool decrypted, const std::string& color,
        const std::string& kmsResourceObjectUrl, bool archived, bool selfModerator)
        : isDecrypted(decrypted)
        , isArchived(archived)
        , isSelfModerator(selfModerator)
        , mId(id)
        , mGeneralConversationId(generalConversationId)
        , mTitle(title)
        , mEncryptionKeyUrl(encryptionKeyUrl)
        , mKmsResourceObjectUrl(kmsResourceObjectUrl)
        , mSummary(summary)
        , mColor(color)
    {
    }

    teliq::guid getId() const
    {
        std::lock_guard lock(mMutex);
        return mId;
    }
    // Only the team service's swap of a temporary id for the server's.
    void setId(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        mId = id;
    }
    teliq::guid getGeneralConversationId() const
    {
        std::lock_guard lock(mMutex);
        return mGeneralConversationId;
    }
    void setGeneralConversationId(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        mGeneralConversationId = id;
    }
    std::string getTitle() const
    {
        std::lock_guard lock(mMutex);
        return mTitle;
    }
    void setTitle(const std::string& title)
    {
        std::lock_guard lock(mMutex);
        mTitle = title;
    }
    std::string getEncryptionKeyUrl() const
    {
        std::lock_guard lock(mMutex);
        return mEncryptionKeyUrl;
    }
    void setEncryptionKeyUrl(const std::string& url)
    {
        std::lock_guard lock(mMutex);
        mEncryptionKeyUrl = url;
    }
    std::string getKmsResourceObjectUrl() const
    {
        std::lock_guard lock(mMutex);
        return mKmsResourceObjectUrl;
    }
    void setKmsResourceObjectUrl(const std::string& url)
    {
        std::lock_guard lock(mMutex);
        mKmsResourceObjectUrl = url;
    }
    std::string getSummary() const
    {
        std::lock_guard lock(mMutex);
        return mSummary;
    }
    void setSummary(const std::string& summary)
    {
        std::lock_guard lock(mMutex);
        mSummary = summary;
    }
    std::string getColor() const
    {
        std::lock_guard lock(mMutex);
        return mColor;
    }
    void setColor(const std::string& color)
    {
        std::lock_guard lock(mMutex);
        mColor = color;
    }
    // A copy of the room list, in the order the rooms were added.
    Rooms getRooms() const
    {
        std::lock_guard lock(mMutex);
        return mRooms;
    }
    void setRooms(Rooms rooms)
    {
        std::lock_guard lock(mMutex);
        mRooms = std::move(rooms);
    }
    size_t roomCount() const
    {
        std::lock_guard lock(mMutex);
        return mRooms.size();
    }
    // Appends the rooms in one insertion.
    void appendRooms(const Rooms& rooms)
    {
        std::lock_guard lock(mMutex);
        mRooms.insert(mRooms.end(), rooms.begin(), rooms.end());
    }
    // Removes every room the predicate picks, keeping the order of the
    // others; returns how many went. The predicate runs under the team's mutex.
    template <typename Predicate> size_t removeRooms(Predicate&& pick)
    {
        std::lock_guard lock(mMutex);
        const size_t before = mRooms.size();
        std::erase_if(mRooms, pick);
        return before - mRooms.size();
    }

    // Title and summary hold plain text.
    std::atomic<bool> isDecrypted{false};
    std::atomic<bool> isArchived{false};
    // The user has asked to leave the team and the answer is outstanding.
    std::atomic<bool> isBeingRemoved{false};
    // The signed-in user moderates this team.
    std::atomic<bool> isSelfModerator{false};

private:
    mutable std::mutex mMutex;
    teliq::guid mId;
    teliq::guid mGeneralConversationId;
    std::string mTitle;
    std::string mEncryptionKeyUrl;
    std::string mKmsResourceObjectUrl;
    std::string mSummary;
    std::string mColor;
    // Rooms refer to their team without owning it, so this list may own them.
    Rooms mRooms;
};

} // namespace model
