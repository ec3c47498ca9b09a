// A local store of the tests: the settings and refresh tokens in memory,
// every other operation a no-op.
#pragma once

#include "core/store/IDataWarehouse.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The stubs name their parameters as the interface does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace network::test {

class FakeDataWarehouse : public IDataWarehouse {
public:
    std::string getValue(const std::string& key) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mValues.find(key);
        return it == mValues.end() ? std::string() : it->second;
    }
    void setValue(const std::string& key, const std::string& value, bool, std::function<void()> callback, bool) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mValues[key] = value;
            ++mWrites[key];
        }
        if (callback)
            callback();
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
        std::function<void()> callback, bool urgent) override
    {
        for (const auto& [key, value] : pairs)
            setValue(key, value, shouldPersist, {}, urgent);
        if (callback)
            callback();
    }
    std::string getRefreshToken() override { return getValue("RefreshToken"); }
    std::pair<std::string, std::string> getRefreshTokens() override
    {
        return {getValue("CloudAppsRefreshTokenKey"), getValue("KMSRefreshTokenKey")};
    }
    void storeRefreshTokens(const std::string& cloudApps, const std::string& kms) override
    {
        setValue("CloudAppsRefreshTokenKey", cloudApps, true, {}, true);
        setValue("KMSRefreshTokenKey", kms, true, {}, true);
        setValue("RefreshToken", "", true, {}, true);
    }
    int writes(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWrites[key];
    }

    void init(const std::string& userIdentity, std::function<void(bool, bool)> callback) override { }
    void deinit() override { }
    void addTelemetryEvent(const std::string& recordType, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventContext>& context) override
    {
    }
    void removeTelemetryEvents(const std::vector<model::ContextIdentifier>& identifiers) override { }
    void getTelemetryAsync(std::function<void(const std::vector<model::TelemetryEventContextWithKey>&)> callback,
        const std::string& defaultClientVersion) override
    {
    }
    void getPreviousUserAsync(SharedValueCallback callback) override { }
    void storePreviousUserAsync() override { }
    void clearPreviousUserAsync(std::function<void()> callback) override { }
    void getUserEulaAgreementAsync(std::function<void(bool, const teliq::Result&)> callback) override { }
    void storeUserEulaAgreementAsync(const std::string& value) override { }
    void getInstallationIdAsync(SharedValueCallback callback) override { }
    void storeInstallationIdAsync(const std::string& value) override { }
    void getPreLoginIdAsync(SharedValueCallback callback) override { }
    void storePreLoginIdAsync(const std::string& value) override { }
    void clearPreLoginIdAsync(std::function<void()> callback) override { }
    void initDataWarehouse(std::function<void(bool)> callback) override { }
    std::string getUserDatabaseFullPath() const override { return {}; }
    DatabaseWrapper::DBPerformanceCounters getPerformanceCounters() override { return {}; }
    bool isTaskQueueEmpty() override { return {}; }
    long getHighWaterMark(HighWaterMark mark) override { return {}; }
    long setHighWaterMark(HighWaterMark mark, long value) override { return {}; }
    void removeUserDatabase() override { }
    bool checkIsUserDBCorrupt() override { return {}; }
    void onApplicationDiagnosticsRequired() override { }
    void getSyncBackFillEntriesAsync(std::function<void(const std::vector<Sync::BackFillEntry>&)> callback) override { }
    void addSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) override { }
    void removeSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) const override { }
    void storeCallHistoryRecordAsync(const std::vector<std::shared_ptr<model::CallHistoryRecord>>& records) override { }
    void getCallHistoryRecordsAsync(uint64_t limit,
        std::function<void(const std::vector<std::shared_ptr<model::CallHistoryRecord>>&)> callback) override
    {
    }
    void storeAuxiliaryDevicesAsync(const std::vector<std::shared_ptr<model::AuxiliaryDevice>>& devices) override { }
    void storeNotesAsync(const std::vector<std::shared_ptr<model::Note>>& notes) override { }
    void removeNoteAsync(const teliq::guid& noteId) override { }
    void storeParticipantsAsync(
        const std::vector<std::pair<teliq::guid, model::ParticipantModificationInfo>>& changes) override
    {
    }
    void storeContactsAsync(const std::vector<std::shared_ptr<model::Contact>>& contacts) override { }
    void storeTeamsAsync(const std::vector<std::shared_ptr<model::Team>>& teams) override { }
    void storeTeamRoomsAsync(
        const teliq::guid& teamId, const std::vector<std::shared_ptr<model::Conversation>>& conversations) override
    {
    }
    void removeTeamsAsync(const std::vector<teliq::guid>& teamIds) override { }
    void removeTeamRoomsAsync(const std::vector<teliq::guid>& conversationIds) override { }
    void storeMeetingListAsync(const std::vector<std::shared_ptr<model::Meeting>>& meetings) override { }
    void removeMeetingAsync(const teliq::guid& meetingId) override { }
    void storeCalendarParticipantsAync(
        const std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::CalendarParticipant>>>>& invitees)
        override
    {
    }
    void getMeetingListAsync(std::function<void(const std::vector<std::shared_ptr<model::Meeting>>&)> callback) override
    {
    }
    void getConversationsAsync(unsigned long count, InitialStateCallback callback) override { }
    void storeConversationsAsync(const std::vector<std::shared_ptr<model::Conversation>>& conversations) override { }
    void removeConversationsAsync(const std::vector<teliq::guid>& conversationIds) override { }
    void storeMessagesAsync(const MessagesByRoom& messagesByRoom) override { }
    void removeMessageAsync(const teliq::guid& conversationId, const teliq::guid& messageId,
        const std::shared_ptr<model::Contact>& deleter) override
    {
    }
    void getMessagesAsync(const std::shared_ptr<model::Conversation>& conversation, uint64_t count, int64_t time,
        bool backwards, MessagesCallback callback) override
    {
    }
    void fetchConversationRecentContentAsync(const teliq::guid& conversationId, MessagesCallback callback) override { }
    void storeDataRetentionPoliciesAsync(
        const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies) override
    {
    }
    void removeDataPastRetentionDateAsync(
        const std::vector<std::shared_ptr<model::Conversation>>& conversations) override
    {
    }
    void searchMessagesAsync(const std::string& searchText, bool filesOnly, unsigned long limit, long beforeTime,
        const std::vector<SearchModifier>& modifiers, SearchCallback callback) override
    {
    }
    void cancelAllPendingMessageSearchTasks() override { }
    void cancelAllPendingFileSearchTasks() override { }
    void storeAvatarImageAsync(
        const teliq::guid& id, model::ImageSize size, const std::shared_ptr<model::Image>& image) override
    {
    }
    void removeAvatarImageAsync(const teliq::guid& id, model::ImageSize size, std::function<void()> done) override { }
    void storeThumbnailImageAsync(const teliq::guid& contentId, const std::shared_ptr<model::Image>& image,
        const teliq::guid& conversationId, const teliq::guid& messageId) override
    {
    }
    void removeThumbnailImageAsync(const teliq::guid& messageId) override { }
    void getImageAsync(const teliq::guid& id, bool isAvatar, model::ImageSize size, ImageCallback callback) override { }
    void storeTranscodedPageAsync(
        const teliq::guid& contentId, int pageNumber, const std::shared_ptr<model::Image>& image) override
    {
    }
    void fetchTranscodedPageAsync(const teliq::guid& contentId, int pageNumber, ImageCallback callback) override { }
    void removeTranscodedPagesAsync(const teliq::guid& contentId) override { }
    void storeEncryptionKeysAsync(const std::vector<std::shared_ptr<model::EncryptionKey>>& keys) override { }
    void getEncryptionKeyAsync(const std::string& keyUri,
        std::function<void(const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)> callback) override
    {
    }
    void getEncryptionKeysAsync(
        std::function<void(const std::vector<std::shared_ptr<model::EncryptionKey>>&, const teliq::Result&)> callback)
        override
    {
    }
    void storeMentionsAsync(const std::vector<std::shared_ptr<model::Mention>>& mentions) override { }
    void storeFlagsAsync(const std::vector<std::shared_ptr<model::MessageFlag>>& flags) override { }
    void removeFlagsAsync(const std::vector<teliq::guid>& flagIds) override { }

private:
    std::mutex mMutex;
    std::map<std::string, std::string> mValues;
    std::map<std::string, int> mWrites;
};

} // namespace network::test

#pragma GCC diagnostic pop
