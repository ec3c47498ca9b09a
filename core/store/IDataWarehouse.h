// The local store of the core. Every service reads and writes the two local
// databases only through this interface: the shared database, opened at
// application start, and the signed-in user's encrypted database, opened,
// checked, migrated or re-created at each sign-in.
#pragma once

#include "core/model/BackFillEntry.h"
#include "core/model/ParticipantModificationInfo.h"

#include "core/model/Image.h"
#include "core/model/Result.h"
#include "core/model/TelemetryEventContext.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"
#include "core/store/IDBWrapper.h"
#include "core/store/IKeyValueStore.h"
#include "core/store/MessageSearch.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ICoreFramework;
namespace model {
struct CallHistoryRecord;
class AuxiliaryDevice;
struct Note;
class Contact;
class Conversation;
class Team;
class Meeting;
struct CalendarParticipant;
struct DataRetentionPolicy;
class EncryptionKey;
struct Message;
struct Mention;
class MessageFlag;
} // namespace model

// The synchronisation positions the store keeps, one settings key each.
enum class HighWaterMark : int32_t {
    Conversation = 0,
    Mention = 1,
    Flags = 2,
    Meetings = 3,
};

class IDataWarehouse : public IKeyValueStore {
public:
    // The stored value that means the user accepted the end-user agreement.
    static const std::string EulaAcceptance;

    // The one store of the core, owned by a shared pointer and opening its
    // databases through the SQLite access layer.
    static std::shared_ptr<IDataWarehouse> CreateInstance(teliq::handle<ICoreFramework> coreFramework);

    ~IDataWarehouse() override = default;

    // Sign-in: callback(ready, existingDatabaseKept), called exactly once.
    virtual void init(const std::string& userIdentity, std::function<void(bool, bool)> callback) = 0;
    // Exit and sign-out: stops the user database after its queued work.
    virtual void deinit() = 0;

    // Settings of the user database, answered from memory.
    std::string getValue(const std::string& key) override = 0;
    virtual void setValue(const std::string& key, const std::string& value, bool shouldPersist,
        std::function<void()> callback, bool urgent)
        = 0;
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
        std::function<void()> callback, bool urgent) override = 0;

    // Telemetry records waiting for upload.
    virtual void addTelemetryEvent(const std::string& recordType, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventContext>& context)
        = 0;
    virtual void removeTelemetryEvents(const std::vector<model::ContextIdentifier>& identifiers) = 0;
    virtual void getTelemetryAsync(
        std::function<void(const std::vector<model::TelemetryEventContextWithKey>&)> callback,
        const std::string& defaultClientVersion)
        = 0;

    // Refresh tokens, kept only in the encrypted user database.
    virtual std::string getRefreshToken() = 0;
    virtual std::pair<std::string, std::string> getRefreshTokens() = 0;
    virtual void storeRefreshTokens(const std::string& generalToken, const std::string& keyServiceToken) = 0;

    // Identities of the installation, in the shared database. A value never
    // stored reads as the empty text (false for the agreement); a read that
    // failed gives the same with a failed result, so that it is not taken
    // for a value that was never stored.
    using SharedValueCallback = std::function<void(const std::string&, const teliq::Result&)>;
    virtual void getPreviousUserAsync(SharedValueCallback callback) = 0;
    virtual void storePreviousUserAsync() = 0;
    virtual void clearPreviousUserAsync(std::function<void()> callback) = 0;
    virtual void getUserEulaAgreementAsync(std::function<void(bool, const teliq::Result&)> callback) = 0;
    virtual void storeUserEulaAgreementAsync(const std::string& value) = 0;
    virtual void getInstallationIdAsync(SharedValueCallback callback) = 0;
    virtual void storeInstallationIdAsync(const std::string& value) = 0;
    virtual void getPreLoginIdAsync(SharedValueCallback callback) = 0;
    virtual void storePreLoginIdAsync(const std::string& value) = 0;
    virtual void clearPreLoginIdAsync(std::function<void()> callback) = 0;

    // Application start: callback(true) once the shared database is usable.
    virtual void initDataWarehouse(std::function<void(bool)> callback) = 0;
    virtual std::string getUserDatabaseFullPath() const = 0;

    virtual DatabaseWrapper::DBPerformanceCounters getPerformanceCounters() = 0;
    virtual bool isTaskQueueEmpty() = 0;

    virtual long getHighWaterMark(HighWaterMark mark) = 0;
    virtual long setHighWaterMark(HighWaterMark mark, long value) = 0;

    // The manual reset of the user database; the application ends afterwards.
    virtual void removeUserDatabase() = 0;
    virtual bool checkIsUserDBCorrupt() = 0;
    virtual void onApplicationDiagnosticsRequired() = 0;

    // Message ranges still to be fetched for rooms.
    virtual void getSyncBackFillEntriesAsync(std::function<void(const std::vector<Sync::BackFillEntry>&)> callback) = 0;
    virtual void addSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) = 0;
    virtual void removeSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) const = 0;

    // Entities: call history, paired devices, notes.
    virtual void storeCallHistoryRecordAsync(const std::vector<std::shared_ptr<model::CallHistoryRecord>>& records) = 0;
    // The newest records first, at most `limit` (0: all); the callback runs on the database thread.
    virtual void getCallHistoryRecordsAsync(
        uint64_t limit, std::function<void(const std::vector<std::shared_ptr<model::CallHistoryRecord>>&)> callback)
        = 0;
    virtual void storeAuxiliaryDevicesAsync(const std::vector<std::shared_ptr<model::AuxiliaryDevice>>& devices) = 0;
    // Notes are accepted and not kept.
    virtual void storeNotesAsync(const std::vector<std::shared_ptr<model::Note>>& notes) = 0;
    virtual void removeNoteAsync(const teliq::guid& noteId) = 0;

    // Entities: room participants and contacts.
    virtual void storeParticipantsAsync(
        const std::vector<std::pair<teliq::guid, model::ParticipantModificationInfo>>& changes)
        = 0;
    virtual void storeContactsAsync(const std::vector<std::shared_ptr<model::Contact>>& contacts) = 0;
    // Entities: teams and team rooms.
    virtual void storeTeamsAsync(const std::vector<std::shared_ptr<model::Team>>& teams) = 0;
    virtual void storeTeamRoomsAsync(
        const teliq::guid& teamId, const std::vector<std::shared_ptr<model::Conversation>>& conversations)
        = 0;
    virtual void removeTeamsAsync(const std::vector<teliq::guid>& teamIds) = 0;
    virtual void removeTeamRoomsAsync(const std::vector<teliq::guid>& conversationIds) = 0;
    // Entities: meetings and their invitees.
    virtual void storeMeetingListAsync(const std::vector<std::shared_ptr<model::Meeting>>& meetings) = 0;
    virtual void removeMeetingAsync(const teliq::guid& meetingId) = 0;
    virtual void storeCalendarParticipantsAync(
        const std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::CalendarParticipant>>>>& invitees)
        = 0;
    // Meetings that started in the last seven days, with their invitees; the
    // callback runs on the database thread, also when there is none.
    virtual void getMeetingListAsync(std::function<void(const std::vector<std::shared_ptr<model::Meeting>>&)> callback)
        = 0;

    // Start-up: the stored rooms (newest floats-to-top message first), the
    // same rooms by id, and the stored retention policies; status 0 on
    // success, 1 with empty containers on failure. The callback runs off the
    // database thread and must copy the map and policies it keeps.
    using InitialStateCallback
        = std::function<void(int status, std::vector<std::shared_ptr<model::Conversation>>&& conversations,
            const std::map<teliq::guid, std::shared_ptr<model::Conversation>>& conversationsLookup,
            const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies)>;
    // `count` bounds the rooms read; 0 reads all.
    virtual void getConversationsAsync(unsigned long count, InitialStateCallback callback) = 0;

    // Rooms, messages and their content. Writes return at once and report
    // nothing; every read calls its callback exactly once (also when it finds
    // nothing) unless the store is gone or stopping.
    using MessagesCallback = std::function<void(const std::vector<std::shared_ptr<model::Message>>&)>;
    using MessagesByRoom = std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::Message>>>>;
    using ImageCallback = std::function<void(const std::shared_ptr<model::Image>&)>;
    // Hits newest first, the oldest published time read (the next page's
    // bound), and whether the search could run.
    using SearchCallback
        = std::function<void(const std::vector<MessageSearchresult>&, long oldestTime, const teliq::Result& result)>;
    virtual void storeConversationsAsync(const std::vector<std::shared_ptr<model::Conversation>>& conversations) = 0;
    virtual void removeConversationsAsync(const std::vector<teliq::guid>& conversationIds) = 0;
    virtual void storeMessagesAsync(const MessagesByRoom& messagesByRoom) = 0;
    virtual void removeMessageAsync(
        const teliq::guid& conversationId, const teliq::guid& messageId, const std::shared_ptr<model::Contact>& deleter)
        = 0;
    virtual void getMessagesAsync(const std::shared_ptr<model::Conversation>& conversation, uint64_t count,
        int64_t time, bool backwards, MessagesCallback callback)
        = 0;
    virtual void fetchConversationRecentContentAsync(const teliq::guid& conversationId, MessagesCallback callback) = 0;
    virtual void storeDataRetentionPoliciesAsync(
        const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies)
        = 0;
    virtual void removeDataPastRetentionDateAsync(
        const std::vector<std::shared_ptr<model::Conversation>>& conversations)
        = 0;
    virtual void searchMessagesAsync(const std::string& searchText, bool filesOnly, unsigned long limit,
        long beforeTime, const std::vector<SearchModifier>& modifiers, SearchCallback callback)
        = 0;
    virtual void cancelAllPendingMessageSearchTasks() = 0;
    virtual void cancelAllPendingFileSearchTasks() = 0;
    virtual void storeAvatarImageAsync(
        const teliq::guid& id, model::ImageSize size, const std::shared_ptr<model::Image>& image)
        = 0;
    virtual void removeAvatarImageAsync(const teliq::guid& id, model::ImageSize size, std::function<void()> done) = 0;
    virtual void storeThumbnailImageAsync(const teliq::guid& contentId, const std::shared_ptr<model::Image>& image,
        const teliq::guid& conversationId, const teliq::guid& messageId)
        = 0;
    virtual void removeThumbnailImageAsync(const teliq::guid& messageId) = 0;
    virtual void getImageAsync(const teliq::guid& id, bool isAvatar, model::ImageSize size, ImageCallback callback) = 0;
    virtual void storeTranscodedPageAsync(
        const teliq::guid& contentId, int pageNumber, const std::shared_ptr<model::Image>& image)
        = 0;
    virtual void fetchTranscodedPageAsync(const teliq::guid& contentId, int pageNumber, ImageCallback callback) = 0;
    virtual void removeTranscodedPagesAsync(const teliq::guid& contentId) = 0;
    virtual void storeEncryptionKeysAsync(const std::vector<std::shared_ptr<model::EncryptionKey>>& keys) = 0;
    virtual void getEncryptionKeyAsync(const std::string& keyUri,
        std::function<void(const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)> callback)
        = 0;
    virtual void getEncryptionKeysAsync(
        std::function<void(const std::vector<std::shared_ptr<model::EncryptionKey>>&, const teliq::Result&)> callback)
        = 0;
    virtual void storeMentionsAsync(const std::vector<std::shared_ptr<model::Mention>>& mentions) = 0;
    virtual void storeFlagsAsync(const std::vector<std::shared_ptr<model::MessageFlag>>& flags) = 0;
    virtual void removeFlagsAsync(const std::vector<teliq::guid>& flagIds) = 0;
};
