// Message writes: one batch of messages with their files, preview pages,
// actions, scheduled events and search rows in one transaction; and turning
// a stored message into a tombstone.
//
// A message's search row carries the _id of its Message row as its rowid,
// so that a delete reaches the search row directly instead of scanning the
// full-text table (MESSAGE_ID is an unindexed column there). Re-storing a
// message therefore keeps its _id.

#include "core/model/Contact.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"
#include "core/store/ScopedTransaction.h"

#include <map>
#include <set>
#include <unordered_map>

namespace {

using Rows = DatabaseWrapper::IDBWrapper::Rows;

// Ids per statement in IN lists, well below SQLite's parameter limit.
constexpr size_t kIdsPerStatement = 500;

std::string contentTypeText(model::ContentType type)
{
    switch (type) {
    case model::Sticky:
        return "Sticky";
    case model::ImageContent:
        return "ImageShare";
    default:
        return "FileShare";
    }
}

// What the task needs of one message to decide on its search row.
struct SearchInput {
    teliq::guid conversationId;
    teliq::guid messageId;
    model::MessageType type = model::UnknownMessage;
    bool decrypted = false;
    bool textEmpty = true;
    bool hasContent = false;
    bool written = false;
    std::string searchText;
    int64_t publishedTime = 0;
    std::string senderId;
};

struct StoredMessage {
    int64_t rowid = 0;
    bool decrypted = false;
};

} // namespace

int64_t DataWarehouse::searchRowidWithoutMessageRow(const teliq::guid& messageId)
{
    // FNV-1a over the id's bytes.
    uint64_t key = 14695981039346656037ull;
    for (const auto byte : messageId.bytes())
        key = (key ^ byte) * 1099511628211ull;
    // Negative, so never the _id of a Message row.
    return -static_cast<int64_t>(key >> 1) - 1;
}

void DataWarehouse::storeMessagesAsync(const MessagesByRoom& messagesByRoom)
{
    if (messagesByRoom.empty() || mStopping)
        return;
    const auto& n = names;
    auto messageRows = std::make_shared<Rows>();
    Rows contentRows, pageRows, actionRows, eventRows;
    std::set<std::string> eventIds;
    std::vector<SearchInput> inputs;

    for (const auto& [roomId, messages] : messagesByRoom) {
        const std::string roomText = roomId.toTeliqString();
        for (const auto& message : messages) {
            if (!message)
                continue;
            const std::string messageText = message->messageId.toTeliqString();
            const bool hasContent = message->hasContent();
            const bool decrypted = message->decryptionState == model::Message::Decrypted;
            const std::string senderId = (message->sender ? message->sender->getId() : teliq::guid()).toTeliqString();

            SearchInput input;
            input.conversationId = roomId;
            input.messageId = message->messageId;
            input.type = message->messageType;
            input.decrypted = decrypted;
            input.textEmpty = message->text.empty();
            input.hasContent = hasContent;
            input.publishedTime = message->publishedTime;
            input.senderId = senderId;
            input.written
                = !message->isPendingSend && !message->isSendFailed && message->messageType != model::NoMoreMessages;
            if (message->messageType == model::NormalMessage && decrypted && (!input.textEmpty || hasContent)) {
                input.searchText = MessageUtils::TokenizedMessageTextPrivate(message->text).text();
                if (hasContent) {
                    for (const auto& content : *message->sharedContents)
                        input.searchText += " " + content.displayName;
                }
            }
            const bool written = input.written;
            inputs.push_back(std::move(input));
            if (!written)
                continue;

            std::string objectId;
            if (auto contact = std::dynamic_pointer_cast<model::Contact>(message->object))
                objectId = contact->getId().toTeliqString();
            else if (auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(message->object))
                objectId = event->eventId;
            messageRows->push_back({
                {n.MESSAGE_ID, messageText},
                {n.CONVERSATION_ID, roomText},
                {n.MESSAGE_PUBLISHED_TIME, message->publishedTime},
                {n.MESSAGE_DATA, message->text},
                {n.ENCRYPTION_KEY_URL, message->encryptionKeyUrl},
                {n.IS_DECRYPTED, decrypted},
                {n.SENDER_ID, senderId},
                {n.OBJECT_ID, objectId},
                {n.MESSAGE_TYPE, static_cast<int32_t>(message->messageType)},
                {n.HAS_CONTENT, hasContent},
                {n.IS_SELF_MENTIONED, message->isSelfMentioned},
                {n.IS_FLAGGED, message->isFlagged.load()},
                {n.MESSAGE_AUX_INFO, message->auxInfo},
            });

            if (hasContent) {
                int32_t index = 0;
                for (const auto& content : *message->sharedContents) {
                    const auto& contentUrl = content.contentUrl;
                    TELIQ_ASSERT(!contentUrl.empty());
                    const std::string contentId = content.contentId.toTeliqString();
                    const auto& thumbnail = content.thumbnail;
                    contentRows.push_back({
                        {n.CONTENT_UUID, contentId},
                        {n.CONTENT_INDEXD, index},
                        {n.CONTENT_TYPE, contentTypeText(content.type)},
                        {n.CONVERSATION_ID, roomText},
                        {n.MESSAGE_ID, messageText},
                        {n.DISLAY_NAME, content.displayName},
                        {n.SIZE, content.size},
                        {n.REMOTE_URL, content.contentUrl},
                        {n.SCR, content.scr},
                        {n.ThumbnailRemoteURL, thumbnail ? thumbnail->remoteUrl : std::string()},
                        {n.ThumbnailSCR, thumbnail ? thumbnail->scr : std::string()},
                        {n.ThumbnailWidth, thumbnail ? thumbnail->width : 0},
                        {n.ThumbnailHeight, thumbnail ? thumbnail->height : 0},
                        {n.DOWNLOAD_PATH, content.downloadPath},
                        {n.PageCount, static_cast<int64_t>(content.transcodedPages.size())},
                    });
                    for (size_t page = 0; page < content.transcodedPages.size(); ++page) {
                        pageRows.push_back({
                            {n.CONTENT_UUID, contentId},
                            {n.PAGE_NUMBER, static_cast<int64_t>(page)},
                            {n.REMOTE_URL, content.transcodedPages[page].remoteUrl},
                            {n.SCR, content.transcodedPages[page].scr},
                        });
                    }
                    for (const auto& action : content.actions) {
                        const char* mime = action.mimeKind == model::SharedContentAction::AnnotatedImage
                            ? "application/x-norvane-teliq-annotated"
                            : action.mimeKind == model::SharedContentAction::Whiteboard
                            ? "application/x-norvane-teliq-whiteboard"
                            : "unknown";
                        actionRows.push_back({
                            {n.CONTENT_UUID, contentId},
                            {n.TYPE, action.actionKind == model::SharedContentAction::Edit ? "edit" : "unknown"},
                            {n.MIME_TYPE, mime},
                            {n.URL, action.link},
                        });
                    }
                    ++index;
                }
            }

            if (message->messageType == model::EventScheduled || message->messageType == model::EventUpdated
                || message->messageType == model::EventCancelled) {
                auto scheduledEvent = std::dynamic_pointer_cast<model::ScheduledEvent>(message->object);
                TELIQ_ASSERT(scheduledEvent);
                if (scheduledEvent && eventIds.insert(scheduledEvent->eventId).second) {
                    eventRows.push_back({
                        {n.EVENT_ID, scheduledEvent->eventId},
                        {n.FIRST_ACTIVITY_ID, scheduledEvent->firstActivityId.toTeliqString()},
                        {n.START_TIME, scheduledEvent->startTime},
                        {n.END_TIME, scheduledEvent->endTime},
                        {n.RECURRING, scheduledEvent->recurring},
                        {n.ORGANIZER,
                            (scheduledEvent->organizer ? scheduledEvent->organizer->getId() : teliq::guid())
                                .toTeliqString()},
                        {n.LOCATION, scheduledEvent->location},
                        {n.CANCELLED, scheduledEvent->cancelled},
                        {n.DECRYPTED, scheduledEvent->decrypted},
                        {n.ENCRYPTION_KEY, scheduledEvent->encryptionKey},
                        {n.LAST_UPDATED, scheduledEvent->lastUpdated},
                        {n.DISPLAY_NAME, scheduledEvent->displayName},
                    });
                }
            }
        }
    }

    auto db = mUserDB.load();
    if (!db)
        return;
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "storeMessagesAsync",
        [weakSelf, db, messageRows, contentRows = std::move(contentRows), pageRows = std::move(pageRows),
            actionRows = std::move(actionRows), eventRows = std::move(eventRows),
            inputs = std::move(inputs)]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const auto& n = self->names;

            // Which of the batch's messages are stored, under which _id, and decrypted.
            std::unordered_map<teliq::guid, StoredMessage> stored;
            auto readStored = [&](const std::vector<std::string>& ids) {
                for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
                    std::vector<std::string> chunk(
                        ids.begin() + start, ids.begin() + std::min(ids.size(), start + kIdsPerStatement));
                    auto results = db->_fetchFromDatabase(n.Message, {n._id, n.MESSAGE_ID, n.IS_DECRYPTED},
                        {{n.MESSAGE_ID, DatabaseWrapper::DBType::textList(std::move(chunk)), DatabaseWrapper::In}}, 0,
                        std::string(), false);
                    const int idIndex = DatabaseWrapper::getResultIndex(n._id, results);
                    const int messageIndex = DatabaseWrapper::getResultIndex(n.MESSAGE_ID, results);
                    const int decryptedIndex = DatabaseWrapper::getResultIndex(n.IS_DECRYPTED, results);
                    const size_t columns = results.columnNames.size();
                    for (size_t row = 0; columns && row < results.values.size() / columns; ++row) {
                        auto cell = [&](int index) -> const DatabaseWrapper::DBType& {
                            return index < 0 ? DatabaseWrapper::dummy : results.values[row * columns + index];
                        };
                        stored[teliq::guid(cell(messageIndex).stringValue)]
                            = {cell(idIndex).intValue, cell(decryptedIndex).intValue != 0};
                    }
                }
            };
            std::vector<std::string> allIds;
            allIds.reserve(inputs.size());
            for (const auto& input : inputs)
                allIds.push_back(input.messageId.toTeliqString());
            readStored(allIds);

            // Stored messages keep their _id; new ones get one from the database.
            Rows keptRows, newRows;
            for (auto& row : *messageRows) {
                const auto found = stored.find(teliq::guid(row.front().second.stringValue));
                if (found == stored.end()) {
                    newRows.push_back(std::move(row));
                } else {
                    row.insert(row.begin(), {n._id, found->second.rowid});
                    keptRows.push_back(std::move(row));
                }
            }

            std::vector<const SearchInput*> indexed;
            DatabaseWrapper::IDBWrapper::WhereGroups searchDeletes;
            std::vector<std::string> newIndexedIds;
            for (const auto& input : inputs) {
                const auto found = stored.find(input.messageId);
                if (input.type == model::NormalMessage && input.decrypted && (!input.textEmpty || input.hasContent)) {
                    if (found != stored.end() && found->second.decrypted)
                        continue; // already indexed
                    indexed.push_back(&input);
                    if (input.written && found == stored.end()) {
                        newIndexedIds.push_back(input.messageId.toTeliqString());
                        // A row kept while the message was being sent.
                        searchDeletes.push_back(
                            {{n.rowid, searchRowidWithoutMessageRow(input.messageId), DatabaseWrapper::Equal}});
                    }
                } else if (input.type == model::TombStone) {
                    if (found != stored.end())
                        searchDeletes.push_back({{n.rowid, found->second.rowid, DatabaseWrapper::Equal}});
                    searchDeletes.push_back(
                        {{n.rowid, searchRowidWithoutMessageRow(input.messageId), DatabaseWrapper::Equal}});
                }
            }

            if (keptRows.empty() && newRows.empty() && searchDeletes.empty() && indexed.empty() && contentRows.empty()
                && pageRows.empty() && eventRows.empty() && actionRows.empty())
                return;

            DatabaseWrapper::ScopedTransaction transaction(db.get(), "storeMessagesAsync", true);
            bool ok = true;
            if (ok && !keptRows.empty())
                ok = db->_insertIntoDatabase(n.Message, keptRows, true, false);
            if (ok && !newRows.empty())
                ok = db->_insertIntoDatabase(n.Message, newRows, false, false);
            if (ok && !searchDeletes.empty())
                ok = db->_deleteFromDatabase(n.MessageSearch, searchDeletes, false);
            if (ok && !indexed.empty()) {
                if (!newIndexedIds.empty())
                    readStored(newIndexedIds);
                Rows searchRows;
                searchRows.reserve(indexed.size());
                for (const auto* input : indexed) {
                    const auto found = stored.find(input->messageId);
                    const int64_t rowid = input->written && found != stored.end()
                        ? found->second.rowid
                        : searchRowidWithoutMessageRow(input->messageId);
                    searchRows.push_back({
                        {n.rowid, rowid},
                        {n.MESSAGE_ID, input->messageId.toTeliqString()},
                        {n.CONVERSATION_ID, input->conversationId.toTeliqString()},
                        {n.MESSAGE_PUBLISHED_TIME, input->publishedTime},
                        {n.MESSAGE_DATA, input->searchText},
                        {n.HAS_CONTENT, input->hasContent},
                        {n.SENDER_ID, input->senderId},
                    });
                }
                ok = db->_insertIntoDatabase(n.MessageSearch, searchRows, true, false);
            }
            if (ok && !contentRows.empty())
                ok = db->_insertIntoDatabase(n.ContentMetaData, contentRows, false, false);
            if (ok && !pageRows.empty())
                ok = db->_insertIntoDatabase(n.transcodedContentMetadata, pageRows, false, false);
            if (ok && !eventRows.empty())
                ok = db->_insertIntoDatabase(n.ScheduledEvent, eventRows, false, false);
            if (ok && !actionRows.empty())
                ok = db->_insertIntoDatabase(n.ContentAction, actionRows, false, false);
            transaction.success = ok;
        },
        NORMAL, GENERAL_TASK);
}

void DataWarehouse::removeMessageAsync(
    const teliq::guid& conversationId, const teliq::guid& messageId, const std::shared_ptr<model::Contact>& deleter)
{
    auto db = mUserDB.load();
    if (!db)
        return;
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "removeMessageAsync",
        [weakSelf, conversationId, messageId, deleter] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            auto message = self->getMessageSync(conversationId, messageId);
            if (!message)
                return;
            message->messageType = model::TombStone;
            message->text.clear();
            message->decryptionState = model::Message::Decrypted;
            message->sharedContents.reset();
            TELIQ_ASSERT(message->sender);
            TELIQ_ASSERT(deleter);
            message->object = message->sender;
            message->sender = deleter;
            self->removeThumbnailImageAsync(messageId);
            self->storeMessagesAsync({{conversationId, {message}}});
        },
        URGENT, GENERAL_TASK);
}

void DataWarehouse::linkMessageSearchRows()
{
    auto db = mUserDB.load();
    if (!db)
        return;
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createInitialiserDatabaseTask(
        "linkMessageSearchRows",
        [weakSelf, db] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const auto& n = self->names;
            // The trigger that scanned the full-text table for each deleted
            // message; a database that has it keeps its search rows under
            // keys of their own.
            const std::string oldTrigger = n.Message + n.MESSAGE_ID + n.MessageSearch + n.MESSAGE_ID;
            const auto found = db->_fetchFromDatabase(
                "sqlite_master", {{n.name, oldTrigger, DatabaseWrapper::Equal}}, 0, std::string(), false);
            if (found.values.empty())
                return;
            const std::string columns = n.MESSAGE_ID + ", " + n.CONVERSATION_ID + ", " + n.MESSAGE_PUBLISHED_TIME + ", "
                + n.HAS_CONTENT + ", " + n.MESSAGE_DATA + ", " + n.SENDER_ID;
            const std::string mismatched = " FROM " + n.MessageSearch + " s JOIN " + n.Message + " m ON m."
                + n.MESSAGE_ID + " = s." + n.MESSAGE_ID + " WHERE s." + n.rowid + " <> m." + n._id;
            const std::string sql = "DROP TRIGGER IF EXISTS " + oldTrigger + ";"
                + "CREATE TEMP TABLE linkedSearchRows AS SELECT m." + n._id + " AS linkedId, s." + n.MESSAGE_ID + " AS "
                + n.MESSAGE_ID + ", s." + n.CONVERSATION_ID + " AS " + n.CONVERSATION_ID + ", s."
                + n.MESSAGE_PUBLISHED_TIME + " AS " + n.MESSAGE_PUBLISHED_TIME + ", s." + n.HAS_CONTENT + " AS "
                + n.HAS_CONTENT + ", s." + n.MESSAGE_DATA + " AS " + n.MESSAGE_DATA + ", s." + n.SENDER_ID + " AS "
                + n.SENDER_ID + mismatched + " GROUP BY m." + n._id + ";" + "DELETE FROM " + n.MessageSearch + " WHERE "
                + n.rowid + " IN (SELECT s." + n.rowid + mismatched + ");" + "INSERT OR REPLACE INTO " + n.MessageSearch
                + " (" + n.rowid + ", " + columns + ") SELECT linkedId, " + columns + " FROM linkedSearchRows;"
                + "DROP TABLE linkedSearchRows;";
            DatabaseWrapper::ScopedTransaction transaction(db.get(), "linkMessageSearchRows", true);
            transaction.success = db->executeSync(sql);
        },
        NORMAL, GENERAL_TASK);
}
