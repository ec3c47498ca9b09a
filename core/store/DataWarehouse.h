// The local store: owns the shared database and the signed-in user's
// database, defines every table, and keeps the settings, identities,
// high-water marks, telemetry queue and back-fill entries. Its operations are
// split over several sources by responsibility (start-up, schema, user
// database check, migrations, key-values, queues); the entity store of rooms
// and messages adds its own sources on the same class.
#pragma once

#include "core/runtime/Handle.h"
#include "core/store/DataWarehouseNames.h"
#include "core/store/IDataWarehouse.h"
#include "core/store/Schemas.h"
#include "core/store/SharedSlot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class ICoreFramework;
namespace DataWarehouseRows {
class Reader;
}
class IDatabaseErrorTracker;
class IFileUtils;
class ITelemetryService;
class IContactService;
class IAuxiliaryDeviceService;
class IConversationService;
class ITeamService;
class ICalendarService;
class INotesService;

class DataWarehouse : public IDataWarehouse, public std::enable_shared_from_this<DataWarehouse> {
public:
    using DatabaseFactory = std::function<std::shared_ptr<DatabaseWrapper::IDBWrapper>(
        std::unique_ptr<IDatabaseErrorTracker>, const std::string&, const std::vector<unsigned char>&)>;

    // One cached setting. `write` numbers the setValue that set it (0 for a
    // value loaded from the table), so that a load never undoes a newer write;
    // `stored` is the number of the last write known to be in the table, so
    // a write still queued (write > stored) is never lost to a load.
    struct KeyValueInfo {
        std::string value;
        bool shouldPersist = true;
        uint64_t write = 0;
        uint64_t stored = 0;
    };

    // (type, table name, SQL text) of one "sqlite_master" entry, by entry name.
    using SchemaCatalogue = std::map<std::string, std::tuple<std::string, std::string, std::string>>;

    // The stored version number of this program's schema.
    static constexpr uint32_t kDatabaseVersionNumber = 200;
    // Stored numbers from this one on are migrated in place.
    static constexpr uint32_t kMinimumMigratableVersionNumber = 190;
    // A stored schema identifier that is migrated in place whatever its number.
    static constexpr uint64_t kCarriedOverVersion = 10219187000351324062ull;
    // How long a release of the user database waits for the work queued on
    // it: as long as exit waits for the services.
    static constexpr std::chrono::milliseconds kReleaseLimit{2000};

    DataWarehouse(teliq::handle<ICoreFramework> coreFramework, DatabaseFactory databaseFactory);
    ~DataWarehouse() override;
    DataWarehouse(const DataWarehouse&) = delete;
    DataWarehouse& operator=(const DataWarehouse&) = delete;

    // IDataWarehouse
    void init(const std::string& userIdentity, std::function<void(bool, bool)> callback) override;
    void deinit() override;
    std::string getValue(const std::string& key) override;
    void setValue(const std::string& key, const std::string& value, bool shouldPersist, std::function<void()> callback,
        bool urgent) override;
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
        std::function<void()> callback, bool urgent) override;
    void addTelemetryEvent(const std::string& recordType, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventContext>& context) override;
    void removeTelemetryEvents(const std::vector<model::ContextIdentifier>& identifiers) override;
    void getTelemetryAsync(std::function<void(const std::vector<model::TelemetryEventContextWithKey>&)> callback,
        const std::string& defaultClientVersion) override;
    std::string getRefreshToken() override;
    std::pair<std::string, std::string> getRefreshTokens() override;
    void storeRefreshTokens(const std::string& generalToken, const std::string& keyServiceToken) override;
    void getPreviousUserAsync(SharedValueCallback callback) override;
    void storePreviousUserAsync() override;
    void clearPreviousUserAsync(std::function<void()> callback) override;
    void getUserEulaAgreementAsync(std::function<void(bool, const teliq::Result&)> callback) override;
    void storeUserEulaAgreementAsync(const std::string& value) override;
    void getInstallationIdAsync(SharedValueCallback callback) override;
    void storeInstallationIdAsync(const std::string& value) override;
    void getPreLoginIdAsync(SharedValueCallback callback) override;
    void storePreLoginIdAsync(const std::string& value) override;
    void clearPreLoginIdAsync(std::function<void()> callback) override;
    void initDataWarehouse(std::function<void(bool)> callback) override;
    std::string getUserDatabaseFullPath() const override;
    DatabaseWrapper::DBPerformanceCounters getPerformanceCounters() override;
    bool isTaskQueueEmpty() override;
    long getHighWaterMark(HighWaterMark mark) override;
    long setHighWaterMark(HighWaterMark mark, long value) override;
    void removeUserDatabase() override;
    bool checkIsUserDBCorrupt() override;
    void onApplicationDiagnosticsRequired() override;
    void getSyncBackFillEntriesAsync(std::function<void(const std::vector<Sync::BackFillEntry>&)> callback) override;
    void addSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) override;
    void removeSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) const override;

    // Entities: call history, paired devices, notes.
    void storeCallHistoryRecordAsync(const std::vector<std::shared_ptr<model::CallHistoryRecord>>& records) override;
    void getCallHistoryRecordsAsync(uint64_t limit,
        std::function<void(const std::vector<std::shared_ptr<model::CallHistoryRecord>>&)> callback) override;
    void storeAuxiliaryDevicesAsync(const std::vector<std::shared_ptr<model::AuxiliaryDevice>>& devices) override;
    void storeNotesAsync(const std::vector<std::shared_ptr<model::Note>>& notes) override;
    void removeNoteAsync(const teliq::guid& noteId) override;
    // The stored paired devices to their service; on the user database's thread.
    void getAuxiliaryDevicesSync();
    // "TYPE" texts of paired devices.
    static const std::string AUXILIARY_DEVICE_TYPE_UNKNOWN;
    static const std::string AUXILIARY_DEVICE_TYPE_TELIQ;
    static const std::string AUXILIARY_DEVICE_TYPE_PSTN;
    static const std::string AUXILIARY_DEVICE_TYPE_UC;
    static const std::string AUXILIARY_DEVICE_TYPE_ORRANDEL;

    // Entities: room participants and contacts.
    void storeParticipantsAsync(
        const std::vector<std::pair<teliq::guid, model::ParticipantModificationInfo>>& changes) override;
    void storeContactsAsync(const std::vector<std::shared_ptr<model::Contact>>& contacts) override;
    // On the user database's thread: hands the stored people (or only the
    // user's own record) to the contact service.
    void getActorsSync(bool selfOnly);
    // On the user database's thread: the contact service's contact of that id,
    // or an "Unknown participant" made there.
    std::shared_ptr<model::Contact> findOrCreateContact(const teliq::guid& id);
    // Entities: teams and team rooms.
    void storeTeamsAsync(const std::vector<std::shared_ptr<model::Team>>& teams) override;
    void storeTeamRoomsAsync(
        const teliq::guid& teamId, const std::vector<std::shared_ptr<model::Conversation>>& conversations) override;
    void removeTeamsAsync(const std::vector<teliq::guid>& teamIds) override;
    void removeTeamRoomsAsync(const std::vector<teliq::guid>& conversationIds) override;
    // Entities: meetings and their invitees.
    void storeMeetingListAsync(const std::vector<std::shared_ptr<model::Meeting>>& meetings) override;
    void removeMeetingAsync(const teliq::guid& meetingId) override;
    void storeCalendarParticipantsAync(
        const std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::CalendarParticipant>>>>& invitees)
        override;
    void getMeetingListAsync(
        std::function<void(const std::vector<std::shared_ptr<model::Meeting>>&)> callback) override;
    std::vector<std::shared_ptr<model::Meeting>> getMeetingListSync();

    // Start-up load (DataWarehouseInitialState, DataWarehouseRoomAssembly).
    using ConversationLookup = std::map<teliq::guid, std::shared_ptr<model::Conversation>>;
    void getConversationsAsync(unsigned long count, InitialStateCallback callback) override;
    // On the user database's thread only.
    void _getInitialState(unsigned long count, const InitialStateCallback& callback);
    std::vector<std::shared_ptr<model::DataRetentionPolicy>> getDataRetentionPoliciesSync();
    void getParticipantsSync(const ConversationLookup& conversationsLookup);
    void getTeamsSync(const ConversationLookup& conversationsLookup);
    void getMentionsSync(const ConversationLookup& conversationsLookup);
    void getFlagsSync(const ConversationLookup& conversationsLookup);
    // Positions of the "Conversation" columns in one result.
    struct RoomColumns {
        RoomColumns(const DataWarehouseNames& n, DataWarehouseRows::Reader& rows);
        int id, title, isRead, muted, oneOnOne, vantorUrl, titleKey, titleDecrypted, defaultKey, favorite, locked,
            lastReadable, lastSeen, lastImportant, lastImportantTtl, kms, shell, mentionSetting, messageSetting,
            externallyOwned, retentionUrl, aclUrl, teamGuest, policies, custodianIds, custodianNames, metadata,
            floatsToTop;
    };
    // One room from its row; throws when the row cannot be read. `repaired`
    // tells whether bogus stored intervals were dropped.
    std::shared_ptr<model::Conversation> assembleConversation(
        DataWarehouseRows::Reader& rows, size_t row, const RoomColumns& columns, bool& repaired);
    // The in-memory messages (older first) and their intervals.
    void setConversationMessages(const std::shared_ptr<model::Conversation>& room,
        std::shared_ptr<model::Message> first, std::shared_ptr<model::Message> second);

    // Rooms, messages and their content (DataWarehouseRooms, -Messages,
    // -MessageReads, -Retention, -Search, -Images, -Keys).
    void storeConversationsAsync(const std::vector<std::shared_ptr<model::Conversation>>& conversations) override;
    void removeConversationsAsync(const std::vector<teliq::guid>& conversationIds) override;
    void storeMessagesAsync(const MessagesByRoom& messagesByRoom) override;
    void removeMessageAsync(const teliq::guid& conversationId, const teliq::guid& messageId,
        const std::shared_ptr<model::Contact>& deleter) override;
    void getMessagesAsync(const std::shared_ptr<model::Conversation>& conversation, uint64_t count, int64_t time,
        bool backwards, MessagesCallback callback) override;
    void fetchConversationRecentContentAsync(const teliq::guid& conversationId, MessagesCallback callback) override;
    void storeDataRetentionPoliciesAsync(
        const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies) override;
    void removeDataPastRetentionDateAsync(
        const std::vector<std::shared_ptr<model::Conversation>>& conversations) override;
    void searchMessagesAsync(const std::string& searchText, bool filesOnly, unsigned long limit, long beforeTime,
        const std::vector<SearchModifier>& modifiers, SearchCallback callback) override;
    void cancelAllPendingMessageSearchTasks() override;
    void cancelAllPendingFileSearchTasks() override;
    void storeAvatarImageAsync(
        const teliq::guid& id, model::ImageSize size, const std::shared_ptr<model::Image>& image) override;
    void removeAvatarImageAsync(const teliq::guid& id, model::ImageSize size, std::function<void()> done) override;
    void storeThumbnailImageAsync(const teliq::guid& contentId, const std::shared_ptr<model::Image>& image,
        const teliq::guid& conversationId, const teliq::guid& messageId) override;
    void removeThumbnailImageAsync(const teliq::guid& messageId) override;
    void getImageAsync(const teliq::guid& id, bool isAvatar, model::ImageSize size, ImageCallback callback) override;
    void storeTranscodedPageAsync(
        const teliq::guid& contentId, int pageNumber, const std::shared_ptr<model::Image>& image) override;
    void fetchTranscodedPageAsync(const teliq::guid& contentId, int pageNumber, ImageCallback callback) override;
    void removeTranscodedPagesAsync(const teliq::guid& contentId) override;
    void storeEncryptionKeysAsync(const std::vector<std::shared_ptr<model::EncryptionKey>>& keys) override;
    void getEncryptionKeyAsync(const std::string& keyUri,
        std::function<void(const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)> callback) override;
    void getEncryptionKeysAsync(
        std::function<void(const std::vector<std::shared_ptr<model::EncryptionKey>>&, const teliq::Result&)> callback)
        override;
    void storeMentionsAsync(const std::vector<std::shared_ptr<model::Mention>>& mentions) override;
    void storeFlagsAsync(const std::vector<std::shared_ptr<model::MessageFlag>>& flags) override;
    void removeFlagsAsync(const std::vector<teliq::guid>& flagIds) override;
    // On the user database's thread only.
    std::vector<std::shared_ptr<model::Message>> getMessagesSync(
        const teliq::guid& conversationId, bool backwards, uint64_t count, int64_t time);
    std::shared_ptr<model::Message> getMessageSync(const teliq::guid& conversationId, const teliq::guid& messageId);
    std::vector<std::shared_ptr<model::Message>> createNewMessagesWithContent(
        const teliq::guid& conversationId, const DatabaseWrapper::QueryResults& rows);
    void fetchContentForMessages(const teliq::guid& conversationId,
        const std::vector<std::shared_ptr<model::Message>>& messages, const DatabaseWrapper::QueryResults& rows);
    void removeDataPastRetentionDateSync(const std::vector<std::shared_ptr<model::Conversation>>& conversations,
        const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies);
    void removeCallHistoryForRetentionPeriod(const std::vector<teliq::guid>& conversationIds, const int64_t& cutOff);
    // The rowid under which a message's search row is kept: its Message row's
    // _id, so that deletes reach the row directly; a negative key derived
    // from the id for a message that has no Message row.
    static int64_t searchRowidWithoutMessageRow(const teliq::guid& messageId);
    // For a database made before search rows were keyed by their message:
    // drops the delete trigger that found search rows by message id and gives
    // the search rows their message's _id. An initialiser task.
    void linkMessageSearchRows();

    // Schema: the two definition lists, their version identifier, and lookups.
    void setupInternals();
    const std::vector<DatabaseWrapper::Schemas>& tableSchemas() const { return mTableSchemas; }
    const std::vector<DatabaseWrapper::Schemas>& virtualTableSchemas() const { return mVirtualTableSchemas; }
    uint64_t getGeneratedDatabaseVersion() const;
    void writeDatabaseVersion();
    std::vector<DatabaseWrapper::Schemas> getSchemas(const std::vector<std::string>& tableNames) const;

    // Databases on disk.
    bool createSharedDatabase();
    bool createUserDatabase();
    void isDbIntact(std::shared_ptr<DatabaseWrapper::IDBWrapper> database, std::function<void(bool)> callback);
    bool removeDatabaseFromDisk(const std::string& path);
    // Leaves a folder or database file of the store to the user alone (0700
    // or 0600): they hold user ids, identifiers and tokens. A path that does
    // not exist is left alone.
    static void keepPrivate(const std::string& path);

    // On the user database's thread only.
    int32_t migrateTables(uint32_t storedVersionNumber);
    SchemaCatalogue getUserSchema();
    // Loads the settings into the cache; false, with the cache as it was,
    // when the table could not be read.
    bool getKeyValuesSync(bool onlyPersisting);

    // An identity names a folder below the database folder; anything that
    // could leave that folder is refused.
    static bool isValidUserIdentity(const std::string& userIdentity);

    const DataWarehouseNames names;

protected:
    void checkUserDatabase(std::function<void(bool, bool)> callback);
    // The callback's last argument is false when the settings or the
    // agreement could not be read, so the other values are not to be trusted.
    void getDatabaseInformation(std::function<void(uint64_t, uint32_t, bool, int64_t, bool)> callback);
    void getValueAsyncFromSharedDb(const std::string& key, SharedValueCallback callback);
    void setValueAsyncToSharedDb(
        const std::string& key, const std::string& value, std::function<void()> callback = [] {});

    std::unique_ptr<IDatabaseErrorTracker> newErrorTracker();
    // Rows of (KEY, VALUE, SHOULD_PERSIST), in that order.
    void writeKeyValues(const std::shared_ptr<DatabaseWrapper::IDBWrapper>& db, DatabaseWrapper::IDBWrapper::Rows rows,
        std::function<void()> callback, bool urgent);
    // Queues a batch insert of `rows` into `table` of the user database; does
    // nothing for no rows or no database.
    void insertRowsAsync(const std::string& table, DatabaseWrapper::IDBWrapper::Rows rows);
    // The framework's file utilities, or plain ones when it offers none.
    std::shared_ptr<IFileUtils> fileUtils() const;
    // The steps of the user database check.
    void onUserDatabaseProbed(bool intact, std::function<void(bool, bool)> callback);
    void applyVersionRule(uint64_t storedVersion, uint32_t storedVersionNumber, bool eulaAccepted,
        int64_t conversationHighWaterMark, bool informationRead, std::function<void(bool, bool)> callback);
    void migrateKeptDatabase(uint64_t storedVersion, uint64_t generatedVersion, uint32_t storedVersionNumber,
        bool eulaAccepted, bool informationRead, std::function<void(bool, bool)> callback);
    // Reads what the new databases carry over behind the writes still queued
    // on the old one, then drops and re-creates both.
    void dropAndRecreateDatabases(bool eulaAccepted, std::function<void(bool, bool)> callback);
    void recreateCarryingOver(bool eulaAccepted, std::function<void(bool, bool)> callback);
    // Closes the user database, leaving its file as it is, and calls back (false, false).
    void keepUserDatabaseAndFail(std::function<void(bool, bool)> callback);
    void recreateUserDatabaseOnly(std::function<void(bool, bool)> callback);
    void finishNewUserDatabase(std::function<void(bool, bool)> callback);
    void requestIndexesAndTriggers();
    // Closes the user database once the work queued on it has run (bounded by kReleaseLimit).
    void releaseUserDatabase();

    std::string mUserDBPath;
    std::string mSharedDBPath;
    std::string mUserId;
    std::vector<DatabaseWrapper::Schemas> mTableSchemas;
    std::vector<DatabaseWrapper::Schemas> mVirtualTableSchemas;
    DatabaseWrapper::SharedSlot<DatabaseWrapper::IDBWrapper> mUserDB;
    DatabaseWrapper::SharedSlot<DatabaseWrapper::IDBWrapper> mSharedDB;
    DatabaseFactory mDatabaseFactory;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IAuxiliaryDeviceService> mAuxiliaryDeviceService;
    teliq::handle<IConversationService> mConversationService;
    teliq::handle<ITeamService> mTeamService;
    teliq::handle<ICalendarService> mCalendarService;
    teliq::handle<INotesService> mNotesService;
    teliq::handle<ITelemetryService> mTelemetryService;
    teliq::handle<ICoreFramework> mCoreFramework;
    std::map<std::string, KeyValueInfo> mKeyValues;
    mutable std::mutex mKeyValuesMutex;
    // The number of the last setValue; guarded by mKeyValuesMutex.
    uint64_t mKeyValueWrites = 0;
    bool mKeyValuesLoaded = false;
    std::vector<std::pair<std::string, std::string>> mCarriedEncryptionKeys;
    std::atomic<bool> mStopping{false};
};
