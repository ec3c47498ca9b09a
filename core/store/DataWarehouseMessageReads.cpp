// Message reads: pages of a room's messages, the room's messages with files,
// one message by id, and the conversion of "Message" rows into records with
// their sender, object and files.

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"
#include "core/store/DataWarehouseRows_p.h"

#include <algorithm>

namespace {

using DatabaseWrapper::QueryResults;

// Runs `read` on the user database's thread and answers with its messages;
// with no database, answers at once with none.
template <typename Read>
void readMessagesAsync(const std::shared_ptr<DatabaseWrapper::IDBWrapper>& db, std::weak_ptr<DataWarehouse> weakSelf,
    const std::string& taskName, IDataWarehouse::MessagesCallback callback, Read read)
{
    if (!db) {
        callback({});
        return;
    }
    db->createDatabaseTask(
        taskName,
        [weakSelf = std::move(weakSelf), callback = std::move(callback), read = std::move(read)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            callback(read(*self));
        },
        URGENT, GENERAL_TASK);
}

} // namespace

std::vector<std::shared_ptr<model::Message>> DataWarehouse::getMessagesSync(
    const teliq::guid& conversationId, bool backwards, uint64_t count, int64_t time)
{
    const auto& n = names;
    DatabaseWrapper::IDBWrapper::WhereList where{
        {n.CONVERSATION_ID, conversationId.toTeliqString(), DatabaseWrapper::Equal}};
    if (time != 0) {
        where.emplace_back(
            n.MESSAGE_PUBLISHED_TIME, time, backwards ? DatabaseWrapper::LessThan : DatabaseWrapper::GreaterThan);
    }
    // Paging forward reads the messages that follow the time most closely
    // (oldest first, limited); every page is handed back newest first.
    const bool forwardPage = !backwards && time != 0 && count != 0;
    auto rows = mUserDB->_fetchFromDatabase(n.Message, where, count, n.MESSAGE_PUBLISHED_TIME, !forwardPage);
    auto messages = createNewMessagesWithContent(conversationId, rows);
    if (forwardPage)
        std::reverse(messages.begin(), messages.end());
    return messages;
}

void DataWarehouse::getMessagesAsync(const std::shared_ptr<model::Conversation>& conversation, uint64_t count,
    int64_t time, bool backwards, MessagesCallback callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = shared_from_this();
    readMessagesAsync(mUserDB.load(), std::move(weakSelf), "getMessagesAsync", std::move(callback),
        [conversation, count, time, backwards](DataWarehouse& self) {
            std::vector<std::shared_ptr<model::Message>> messages;
            if (conversation)
                messages = self.getMessagesSync(conversation->getConversationId(), backwards, count, time);
            return messages;
        });
}

void DataWarehouse::fetchConversationRecentContentAsync(const teliq::guid& conversationId, MessagesCallback callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = shared_from_this();
    readMessagesAsync(mUserDB.load(), std::move(weakSelf), "fetchConversationRecentContentAsync", std::move(callback),
        [conversationId](DataWarehouse& self) {
            const auto& n = self.names;
            auto rows = self.mUserDB->_fetchFromDatabase(n.Message,
                {{n.HAS_CONTENT, 1, DatabaseWrapper::Equal},
                    {n.CONVERSATION_ID, conversationId.toTeliqString(), DatabaseWrapper::Equal}},
                0, n.MESSAGE_PUBLISHED_TIME, true);
            return self.createNewMessagesWithContent(conversationId, rows);
        });
}

std::shared_ptr<model::Message> DataWarehouse::getMessageSync(
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    const auto& n = names;
    // The room is part of the condition: a request naming a room never
    // reaches a message of another room.
    auto results = mUserDB->_fetchFromDatabase(n.Message,
        {{n.MESSAGE_ID, messageId.toTeliqString(), DatabaseWrapper::Equal},
            {n.CONVERSATION_ID, conversationId.toTeliqString(), DatabaseWrapper::Equal}},
        0, std::string(), false);
    if (DataWarehouseRows::Reader(results).size() > 1)
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "results.size() <= 1", std::string());
    auto messages = createNewMessagesWithContent(conversationId, results);
    TELIQ_ASSERT(messages.size() <= 1);
    return messages.empty() ? nullptr : messages.front();
}

std::vector<std::shared_ptr<model::Message>> DataWarehouse::createNewMessagesWithContent(
    const teliq::guid& conversationId, const QueryResults& rows)
{
    std::vector<std::shared_ptr<model::Message>> messages;
    if (rows.values.empty())
        return messages;
    const auto& n = names;
    const DataWarehouseRows::Reader reader(rows);
    messages.reserve(reader.size());
    const int typeIndex = reader.column(n.MESSAGE_TYPE);
    const int idIndex = reader.column(n.MESSAGE_ID);
    const int dataIndex = reader.column(n.MESSAGE_DATA);
    const int senderIndex = reader.column(n.SENDER_ID);
    const int objectIndex = reader.column(n.OBJECT_ID);
    const int keyIndex = reader.column(n.ENCRYPTION_KEY_URL);
    const int timeIndex = reader.column(n.MESSAGE_PUBLISHED_TIME);
    const int decryptedIndex = reader.column(n.IS_DECRYPTED);
    const int mentionedIndex = reader.column(n.IS_SELF_MENTIONED);
    const int flaggedIndex = reader.column(n.IS_FLAGGED);
    const int auxIndex = reader.column(n.MESSAGE_AUX_INFO);
    const int contentIndex = reader.column(n.HAS_CONTENT);

    std::shared_ptr<model::Conversation> room;
    bool roomLookedUp = false;
    for (size_t row = 0; row < reader.size(); ++row) {
        const auto type = static_cast<model::MessageType>(reader.integer(row, typeIndex));
        auto sender = findOrCreateContact(teliq::guid(reader.text(row, senderIndex)));
        std::shared_ptr<model::IMessageObject> object;
        const std::string& objectText = reader.text(row, objectIndex);
        if (type == model::EventScheduled || type == model::EventUpdated || type == model::EventCancelled) {
            if (!objectText.empty()) {
                if (!roomLookedUp) {
                    room = mConversationService.get_shared()->getConversation(conversationId);
                    roomLookedUp = true;
                }
                std::shared_ptr<model::ScheduledEvent> event = room ? room->getScheduledEvent(objectText) : nullptr;
                if (!event) {
                    auto events = mUserDB->_fetchFromDatabase(names.ScheduledEvent,
                        {{n.EVENT_ID, objectText, DatabaseWrapper::Equal}}, 0, std::string(), false);
                    const DataWarehouseRows::Reader eventReader(events);
                    if (eventReader.size() >= 2)
                        teliq::reportAssertion(
                            __FILE__, __LINE__, __func__, "scheduledEvents.size() < 2", std::string());
                    if (eventReader.size() > 0) {
                        event = std::make_shared<model::ScheduledEvent>(
                            teliq::guid(eventReader.text(0, eventReader.column(n.FIRST_ACTIVITY_ID))), objectText,
                            eventReader.text(0, eventReader.column(n.DISPLAY_NAME)),
                            eventReader.integer(0, eventReader.column(n.START_TIME)),
                            eventReader.integer(0, eventReader.column(n.END_TIME)),
                            eventReader.flag(0, eventReader.column(n.RECURRING)),
                            findOrCreateContact(teliq::guid(eventReader.text(0, eventReader.column(n.ORGANIZER)))),
                            eventReader.text(0, eventReader.column(n.LOCATION)),
                            eventReader.integer(0, eventReader.column(n.LAST_UPDATED)),
                            eventReader.flag(0, eventReader.column(n.CANCELLED)),
                            eventReader.flag(0, eventReader.column(n.DECRYPTED)),
                            eventReader.text(0, eventReader.column(n.ENCRYPTION_KEY)));
                        if (room)
                            room->setScheduledEvent(objectText, event);
                    }
                }
                object = event;
            }
        } else {
            const teliq::guid objectId(objectText);
            if (!objectId.isNull())
                object = findOrCreateContact(objectId);
        }
        auto message = std::make_shared<model::Message>(type, teliq::guid(reader.text(row, idIndex)),
            reader.text(row, dataIndex), model::RichText, std::move(sender), std::move(object),
            reader.text(row, keyIndex), reader.integer(row, timeIndex), reader.flag(row, decryptedIndex), false,
            reader.flag(row, mentionedIndex), false, std::vector<model::SharedContent>(), reader.text(row, auxIndex));
        message->isFlagged = reader.flag(row, flaggedIndex);
        if (reader.flag(row, contentIndex))
            message->sharedContents.emplace();
        messages.push_back(std::move(message));
    }
    fetchContentForMessages(conversationId, messages, rows);
    return messages;
}

void DataWarehouse::fetchContentForMessages(
    const teliq::guid&, const std::vector<std::shared_ptr<model::Message>>& messages, const QueryResults&)
{
    const auto& n = names;
    for (const auto& message : messages) {
        if (!message->sharedContents)
            continue;
        auto contents = mUserDB->_fetchFromDatabase(n.ContentMetaData,
            {{n.MESSAGE_ID, message->messageId.toTeliqString(), DatabaseWrapper::Equal}}, 0, n.CONTENT_INDEXD, false);
        const DataWarehouseRows::Reader reader(contents);
        const int typeIndex = reader.column(n.CONTENT_TYPE);
        const int uuidIndex = reader.column(n.CONTENT_UUID);
        const int nameIndex = reader.column(n.DISLAY_NAME);
        const int sizeIndex = reader.column(n.SIZE);
        const int urlIndex = reader.column(n.REMOTE_URL);
        const int scrIndex = reader.column(n.SCR);
        const int pathIndex = reader.column(n.DOWNLOAD_PATH);
        const int thumbUrlIndex = reader.column(n.ThumbnailRemoteURL);
        const int thumbScrIndex = reader.column(n.ThumbnailSCR);
        const int widthIndex = reader.column(n.ThumbnailWidth);
        const int heightIndex = reader.column(n.ThumbnailHeight);
        const int pagesIndex = reader.column(n.PageCount);
        for (size_t row = 0; row < reader.size(); ++row) {
            const std::string& displayName = reader.text(row, nameIndex);
            const int64_t pageCount = reader.integer(row, pagesIndex);
            auto thumbnail = std::make_shared<model::ContentThumbnail>(reader.text(row, thumbUrlIndex),
                reader.text(row, thumbScrIndex), nullptr, static_cast<int32_t>(reader.integer(row, widthIndex)),
                static_cast<int32_t>(reader.integer(row, heightIndex)),
                pageCount > 0 || MimeUtils::isImage(displayName));
            const teliq::guid contentUuid(reader.text(row, uuidIndex));
            TELIQ_ASSERT(!contentUuid.isNull());
            const std::string contentId = contentUuid.toTeliqString();

            std::vector<model::TranscodedPreviewPage> pages;
            if (pageCount > 0) {
                auto pageRows = mUserDB->_fetchFromDatabase(n.transcodedContentMetadata,
                    {{n.CONTENT_UUID, contentId, DatabaseWrapper::Equal}}, 0, n.PAGE_NUMBER, false);
                const DataWarehouseRows::Reader pageReader(pageRows);
                const int pageUrl = pageReader.column(n.REMOTE_URL);
                const int pageScr = pageReader.column(n.SCR);
                for (size_t page = 0; page < pageReader.size(); ++page)
                    pages.push_back({pageReader.text(page, pageUrl), pageReader.text(page, pageScr)});
            }
            auto actionRows = mUserDB->_fetchFromDatabase(
                n.ContentAction, {{n.CONTENT_UUID, contentId, DatabaseWrapper::Equal}}, 0, n.TYPE, false);
            const DataWarehouseRows::Reader actionReader(actionRows);
            const int actionType = actionReader.column(n.TYPE);
            const int actionMime = actionReader.column(n.MIME_TYPE);
            const int actionUrl = actionReader.column(n.URL);
            std::vector<model::SharedContentAction> actions;
            for (size_t action = 0; action < actionReader.size(); ++action) {
                const std::string& mime = actionReader.text(action, actionMime);
                actions.push_back({actionReader.text(action, actionType) == "edit" ? model::SharedContentAction::Edit
                                                                                   : model::SharedContentAction::Other,
                    mime == "application/x-norvane-teliq-whiteboard"      ? model::SharedContentAction::Whiteboard
                        : mime == "application/x-norvane-teliq-annotated" ? model::SharedContentAction::AnnotatedImage
                                                                          : model::SharedContentAction::OtherMime,
                    actionReader.text(action, actionUrl)});
            }

            model::ContentType type = model::File;
            const std::string& typeText = reader.text(row, typeIndex);
            if (!actions.empty())
                type = model::ActionableContent;
            else if (typeText == "ImageShare")
                type = model::ImageContent;
            else if (typeText == "Sticky")
                type = model::Sticky;
            const std::string& downloadPath = reader.text(row, pathIndex);
            message->sharedContents->push_back(model::SharedContent(type, contentUuid, displayName,
                reader.integer(row, sizeIndex), std::string(), reader.text(row, urlIndex), reader.text(row, scrIndex),
                thumbnail, downloadPath, nullptr, downloadPath.empty() ? model::NotDownloaded : model::Downloaded,
                std::move(pages), std::move(actions)));
        }
    }
}
