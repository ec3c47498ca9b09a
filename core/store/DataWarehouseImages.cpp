// Image bytes: avatars by person and size class, thumbnails by content id
// and transcoded page images by content id and page.

#include "core/model/Image.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"

namespace {

// The image of the first row, or null when there is none.
std::shared_ptr<model::Image> imageFromResults(
    const DataWarehouseNames& n, const DatabaseWrapper::QueryResults& results, bool isAvatar)
{
    const size_t width = results.columnNames.size();
    const size_t rows = width == 0 ? 0 : results.values.size() / width;
    if (rows == 0)
        return nullptr;
    if (rows > 1)
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "results.size() <= 1", std::string());
    auto image = std::make_shared<model::Image>();
    auto cell = [&](const std::string& column) -> const DatabaseWrapper::DBType* {
        const int index = DatabaseWrapper::getResultIndex(column, results);
        return index < 0 ? nullptr : &results.values[static_cast<size_t>(index)];
    };
    if (const auto* blob = cell(n.DATA_BLOB))
        image->rawImageData = DatabaseWrapper::blobResultForKeyIndex(0, blob);
    if (isAvatar) {
        if (const auto* expiry = cell(n.ExpirationTime))
            image->expirationTime = expiry->intValue;
        if (const auto* url = cell(n.AVATAR_URL))
            image->url = url->stringValue;
        if (const auto* isDefault = cell(n.IsDefault))
            image->isDefault = isDefault->intValue != 0;
    }
    return image;
}

// Reads the image of the first matching row and answers with it, or with null
// when there is none or no database.
void fetchImageAsync(const std::shared_ptr<DatabaseWrapper::IDBWrapper>& db, std::weak_ptr<DataWarehouse> weakSelf,
    const std::string& table, const DatabaseWrapper::IDBWrapper::WhereList& where, bool isAvatar,
    const std::string& orderBy, IDataWarehouse::ImageCallback callback)
{
    if (!db) {
        callback(nullptr);
        return;
    }
    db->fetchFromDatabase(
        table, where,
        [weakSelf = std::move(weakSelf), isAvatar, callback = std::move(callback)](
            const DatabaseWrapper::QueryResults& results) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            callback(imageFromResults(self->names, results, isAvatar));
        },
        0, orderBy, false);
}

} // namespace

void DataWarehouse::storeAvatarImageAsync(
    const teliq::guid& id, model::ImageSize size, const std::shared_ptr<model::Image>& image)
{
    auto db = mUserDB.load();
    if (mStopping || !db || !image)
        return;
    const auto& n = names;
    db->insertIntoDatabase(n.Avatar,
        {{{n.ACTOR_UUID, id.toTeliqString()},
            {n.DATA_BLOB, std::make_shared<std::vector<unsigned char>>(image->rawImageData)},
            {n.AVATAR_SIZE, static_cast<int32_t>(size)}, {n.ExpirationTime, image->expirationTime},
            {n.AVATAR_URL, image->url}, {n.IsDefault, image->isDefault}}},
        false, nullptr, NORMAL, true);
}

void DataWarehouse::removeAvatarImageAsync(const teliq::guid& id, model::ImageSize, std::function<void()> done)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    db->deleteFromDatabase(
        names.Avatar, {{{names.ACTOR_UUID, id.toTeliqString(), DatabaseWrapper::Equal}}}, std::move(done), true);
}

void DataWarehouse::storeThumbnailImageAsync(const teliq::guid& contentId, const std::shared_ptr<model::Image>& image,
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    auto db = mUserDB.load();
    if (mStopping || !db || !image)
        return;
    const auto& n = names;
    db->insertIntoDatabase(n.Content,
        {{{n.CONTENT_UUID, contentId.toTeliqString()}, {n.CONVERSATION_ID, conversationId.toTeliqString()},
            {n.MESSAGE_ID, messageId.toTeliqString()},
            {n.DATA_BLOB, std::make_shared<std::vector<unsigned char>>(image->rawImageData)}}},
        false, nullptr, NORMAL, true);
}

void DataWarehouse::removeThumbnailImageAsync(const teliq::guid& messageId)
{
    auto db = mUserDB.load();
    if (mStopping || !db || messageId.isNull())
        return;
    const auto where
        = DatabaseWrapper::IDBWrapper::WhereList{{names.MESSAGE_ID, messageId.toTeliqString(), DatabaseWrapper::Equal}};
    // The content metadata's delete trigger takes the thumbnails with it; a
    // thumbnail stored before (or without) its message's metadata has no such
    // row, so the message's thumbnails are also removed by their own message id.
    db->deleteFromDatabase(names.ContentMetaData, {where}, nullptr, true);
    db->deleteFromDatabase(names.Content, {where}, nullptr, true);
}

void DataWarehouse::getImageAsync(const teliq::guid& id, bool isAvatar, model::ImageSize size, ImageCallback callback)
{
    auto db = mUserDB.load();
    if (mStopping)
        return;
    const auto& n = names;
    DatabaseWrapper::IDBWrapper::WhereList where;
    if (isAvatar) {
        where = {{n.ACTOR_UUID, id.toTeliqString(), DatabaseWrapper::Equal},
            {n.AVATAR_SIZE, static_cast<int32_t>(size), DatabaseWrapper::Equal}};
    } else {
        where = {{n.CONTENT_UUID, id.toTeliqString(), DatabaseWrapper::Equal}};
    }
    fetchImageAsync(
        db, weak_from_this(), isAvatar ? n.Avatar : n.Content, where, isAvatar, std::string(), std::move(callback));
}

void DataWarehouse::storeTranscodedPageAsync(
    const teliq::guid& contentId, int pageNumber, const std::shared_ptr<model::Image>& image)
{
    auto db = mUserDB.load();
    if (mStopping || !db || !image)
        return;
    const auto& n = names;
    db->insertIntoDatabase(n.transcodedContent,
        {{{n.CONTENT_UUID, contentId.toTeliqString()}, {n.PAGE_NUMBER, pageNumber},
            {n.DATA_BLOB, std::make_shared<std::vector<unsigned char>>(image->rawImageData)}}},
        false, nullptr, NORMAL, true);
}

void DataWarehouse::fetchTranscodedPageAsync(const teliq::guid& contentId, int pageNumber, ImageCallback callback)
{
    auto db = mUserDB.load();
    if (mStopping)
        return;
    const auto& n = names;
    fetchImageAsync(db, weak_from_this(), n.transcodedContent,
        {{n.CONTENT_UUID, contentId.toTeliqString(), DatabaseWrapper::Equal},
            {n.PAGE_NUMBER, pageNumber, DatabaseWrapper::Equal}},
        false, n.PAGE_NUMBER, std::move(callback));
}

void DataWarehouse::removeTranscodedPagesAsync(const teliq::guid& contentId)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    db->deleteFromDatabase(names.transcodedContentLRU,
        {{{names.CONTENT_UUID, contentId.toTeliqString(), DatabaseWrapper::Equal}}}, nullptr, true);
}
