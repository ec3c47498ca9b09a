// A team: a group of rooms with a general room. Shared between the team
// service, its rooms and the local store; the ids, texts and room list are
// guarded by the team's mutex, the flags are atomic.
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
    Team(teliq::guid teamId, teliq::guid generalConversationId, std::string title, std::string summary,
        std::string titleEncryptionKeyUrl, bool titleDecrypted, std::string color, std::string kmsResourceUrl,
        bool archived, bool selfModerator)
        : isTitleDecrypted(titleDecrypted)
        , isArchived(archived)
        , isSelfModerator(selfModerator)
        , mTeamId(teamId)
        , mGeneralConversationId(generalConversationId)
        , mTitle(std::move(title))
        , mSummary(std::move(summary))
        , mTitleEncryptionKeyUrl(std::move(titleEncryptionKeyUrl))
        , mColor(std::move(color))
        , mKmsResourceUrl(std::move(kmsResourceUrl))
    {
    }

    teliq::guid getTeamId() const
    {
        std::lock_guard lock(mMutex);
        return mTeamId;
    }
    teliq::guid getGeneralConversationId() const
    {
        std::lock_guard lock(mMutex);
        return mGeneralConversationId;
    }
    std::string getTitle() const
    {
        std::lock_guard lock(mMutex);
        return mTitle;
    }
    void setTitle(std::string title)
    {
        std::lock_guard lock(mMutex);
        mTitle = std::move(title);
    }
    std::string getSummary() const
    {
        std::lock_guard lock(mMutex);
        return mSummary;
    }
    std::string getTitleEncryptionKeyUrl() const
    {
        std::lock_guard lock(mMutex);
        return mTitleEncryptionKeyUrl;
    }
    std::string getColor() const
    {
        std::lock_guard lock(mMutex);
        return mColor;
    }
    std::string getKmsResourceUrl() const
    {
        std::lock_guard lock(mMutex);
        return mKmsResourceUrl;
    }
    std::vector<std::shared_ptr<Conversation>> getConversations() const
    {
        std::lock_guard lock(mMutex);
        return mConversations;
    }
    void setConversations(std::vector<std::shared_ptr<Conversation>> conversations)
    {
        std::lock_guard lock(mMutex);
        mConversations = std::move(conversations);
    }

    std::atomic<bool> isTitleDecrypted{false};
    std::atomic<bool> isArchived{false};
    // The signed-in user moderates this team.
    std::atomic<bool> isSelfModerator{false};

private:
    mutable std::mutex mMutex;
    teliq::guid mTeamId;
    teliq::guid mGeneralConversationId;
    std::string mTitle;
    std::string mSummary;
    std::string mTitleEncryptionKeyUrl;
    std::string mColor;
    std::string mKmsResourceUrl;
    // Rooms refer to their team without owning it, so this list may own them.
    std::vector<std::shared_ptr<Conversation>> mConversations;
};

} // namespace model
