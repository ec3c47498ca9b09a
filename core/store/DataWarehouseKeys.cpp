// Content keys, mentions and flags.

#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationService.h"
#include "core/model/Mention.h"
#include "core/model/MessageFlag.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"
#include "core/store/DataWarehouseRows_p.h"

namespace {

// Error code of a key that is not stored.
constexpr int32_t kKeyNotFound = 39016;

} // namespace

// The column ENCRYPTION_KEY holds the key's URI and ENCRYPTION_KEY_URI its
// material; every reader and writer of the table keeps this layout.
void DataWarehouse::storeEncryptionKeysAsync(const std::vector<std::shared_ptr<model::EncryptionKey>>& keys)
{
    auto db = mUserDB.load();
    if (mStopping || keys.empty() || !db)
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(keys.size());
    for (const auto& key : keys) {
        if (key)
            rows.push_back({{names.ENCRYPTION_KEY, key->mKeyUri}, {names.ENCRYPTION_KEY_URI, key->mJwk}});
    }
    if (!rows.empty())
        db->insertIntoDatabase(names.EncryptionKey, std::move(rows), false, nullptr, NORMAL, true);
}

void DataWarehouse::getEncryptionKeyAsync(const std::string& keyUri,
    std::function<void(const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)> callback)
{
    auto db = mUserDB.load();
    if (mStopping)
        return;
    if (!db) {
        callback(nullptr, teliq::Result::FailedResult(kKeyNotFound, std::string(), std::string()));
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->fetchFromDatabase(
        names.EncryptionKey, {{names.ENCRYPTION_KEY, keyUri, DatabaseWrapper::Equal}},
        [weakSelf, keyUri, callback = std::move(callback)](const DatabaseWrapper::QueryResults& results) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            DataWarehouseRows::Reader rows(results);
            if (rows.empty()) {
                callback(nullptr, teliq::Result::FailedResult(kKeyNotFound, std::string(), std::string()));
                return;
            }
            const std::string& jwk = rows.text(0, rows.column(self->names.ENCRYPTION_KEY_URI));
            callback(std::make_shared<model::EncryptionKey>(jwk, keyUri, 0), teliq::Result());
        },
        0, std::string(), false);
}

void DataWarehouse::getEncryptionKeysAsync(
    std::function<void(const std::vector<std::shared_ptr<model::EncryptionKey>>&, const teliq::Result&)> callback)
{
    auto db = mUserDB.load();
    if (mStopping)
        return;
    if (!db) {
        callback({}, teliq::Result());
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->fetchFromDatabase(
        names.EncryptionKey, {},
        [weakSelf, callback = std::move(callback)](const DatabaseWrapper::QueryResults& results) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (results.failed) {
                // A read that failed is not an empty key store.
                callback({}, teliq::Result::FailedResult(kKeyNotFound, "The stored keys could not be read", {}));
                return;
            }
            DataWarehouseRows::Reader rows(results);
            const int uri = rows.column(self->names.ENCRYPTION_KEY);
            const int material = rows.column(self->names.ENCRYPTION_KEY_URI);
            std::vector<std::shared_ptr<model::EncryptionKey>> keys;
            keys.reserve(rows.size());
            for (size_t row = 0; row < rows.size(); ++row)
                keys.push_back(
                    std::make_shared<model::EncryptionKey>(rows.text(row, material), rows.text(row, uri), 0));
            callback(keys, teliq::Result());
        },
        0, std::string(), false);
}

void DataWarehouse::storeMentionsAsync(const std::vector<std::shared_ptr<model::Mention>>& mentions)
{
    DatabaseWrapper::IDBWrapper::Rows rows;
    for (const auto& mention : mentions) {
        if (!mention)
            continue;
        auto room = mConversationService.get_shared()->getConversation(mention->conversationId);
        if (!room)
            continue;
        auto message = room->getMessage(mention->messageId);
        if (!message)
            continue;
        rows.push_back({{names.CONVERSATION_ID, mention->conversationId.toTeliqString()},
            {names.MESSAGE_ID, mention->messageId.toTeliqString()}, {names.MentionTime, message->publishedTime}});
    }
    insertRowsAsync(names.Mention, std::move(rows));
}

void DataWarehouse::storeFlagsAsync(const std::vector<std::shared_ptr<model::MessageFlag>>& flags)
{
    DatabaseWrapper::IDBWrapper::Rows rows;
    for (const auto& flag : flags) {
        if (!flag)
            continue;
        const teliq::guid flagId = flag->getFlagId();
        rows.push_back(
            {{names.FlagId, flagId.toTeliqString()}, {names.CONVERSATION_ID, flag->conversationId.toTeliqString()},
                {names.MESSAGE_ID, flag->messageId.toTeliqString()}, {names.FlagTime, flag->dateCreated.load()}});
    }
    insertRowsAsync(names.Flag, std::move(rows));
}

void DataWarehouse::removeFlagsAsync(const std::vector<teliq::guid>& flagIds)
{
    auto db = mUserDB.load();
    if (flagIds.empty() || !db)
        return;
    auto groups = DataWarehouseRows::idGroups(names.FlagId, flagIds);
    db->deleteFromDatabase(names.Flag, std::move(groups), nullptr, true);
}
