// The local message search over the full-text table "MessageSearch".
//
// Every word the user typed is written as a quoted full-text string (with
// its quotes doubled) followed by "*", so that words such as "e-mail",
// "10:30", "AND" or "@john" search for themselves and can never change the
// query. A search the database cannot run is reported as a failure.

#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"
#include "core/store/DataWarehouseRows_p.h"

#include <map>
#include <set>

namespace {

const std::string sMark = "<.<!!>.>";
const std::string eMark = "<!<..>!>";

// Error code of a search the database could not run.
constexpr int32_t kSearchFailed = 1;

using DatabaseWrapper::DBOperator;
using DatabaseWrapper::DBQueryElement;
using DatabaseWrapper::DBWhereCondition;
using Group = std::vector<std::shared_ptr<DBQueryElement>>;

std::shared_ptr<DBQueryElement> condition(
    const std::string& column, DatabaseWrapper::DBType value, DatabaseWrapper::DBOperatorType type)
{
    return std::make_shared<DBWhereCondition>(column, std::move(value), type);
}

std::string quotedPrefixTerm(const std::string& word)
{
    return "\"" + StringUtils::escapeCharacters(word, "\"", '"') + "\"*";
}

} // namespace

// The full-text expression of the typed words; empty when there is none.
std::string messageSearchExpression(const std::string& searchText)
{
    const auto words = StringUtils::split(searchText, ' ', true);
    if (words.empty())
        return {};
    if (words.size() == 1)
        return quotedPrefixTerm(words.front());
    std::string terms;
    for (const auto& word : words) {
        if (!terms.empty())
            terms += " ";
        terms += quotedPrefixTerm(word);
    }
    return "NEAR(" + terms + ", " + std::to_string(3 * words.size()) + ")";
}

// The matched ranges of highlight()'s output, as offsets into the text
// without the markers.
std::vector<HitPositionInfo> hitPositionsFromHighlight(const std::string& highlighted)
{
    std::vector<HitPositionInfo> hits;
    const size_t markers = sMark.size() + eMark.size();
    size_t position = 0;
    size_t found = 0;
    while (true) {
        const size_t start = highlighted.find(sMark, position);
        if (start == std::string::npos)
            break;
        const size_t end = highlighted.find(eMark, start);
        if (end == std::string::npos) {
            position = start + sMark.size();
            continue;
        }
        hits.emplace_back(start - found * markers, end - sMark.size() - found * markers);
        ++found;
        position = end + eMark.size();
    }
    return hits;
}

void DataWarehouse::searchMessagesAsync(const std::string& searchText, bool filesOnly, unsigned long limit,
    long beforeTime, const std::vector<SearchModifier>& modifiers, SearchCallback callback)
{
    auto db = mUserDB.load();
    if (!db) {
        callback({}, 0, teliq::Result::FailedResult(kSearchFailed, "The user database is not open", std::string()));
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "searchMessagesAsync",
        [weakSelf, searchText, filesOnly, limit, beforeTime, modifiers, callback = std::move(callback)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const auto& n = self->names;
            std::map<SearchModifierType, std::vector<SearchModifier>> byType;
            for (const auto& modifier : modifiers)
                byType[modifier.type].push_back(modifier);

            DatabaseWrapper::DBWhereQuery query;
            auto orGroup = [&](SearchModifierType type, const std::string& column) {
                const auto found = byType.find(type);
                if (found == byType.end())
                    return;
                Group group;
                for (const auto& modifier : found->second) {
                    if (!group.empty())
                        group.push_back(std::make_shared<DBOperator>(1));
                    group.push_back(condition(column, modifier.stringValue, DatabaseWrapper::Equal));
                }
                query.groups.push_back(std::move(group));
            };
            orGroup(SearchModifierType::SHARED_IN, n.CONVERSATION_ID);
            orGroup(SearchModifierType::SHARED_BY, n.SENDER_ID);
            {
                Group times;
                const auto start = byType.find(SearchModifierType::START_DATE);
                const auto end = byType.find(SearchModifierType::END_DATE);
                if (start != byType.end())
                    times.push_back(condition(
                        n.MESSAGE_PUBLISHED_TIME, start->second.front().timeValue, DatabaseWrapper::GreaterThan));
                if (end != byType.end()) {
                    if (!times.empty())
                        times.push_back(std::make_shared<DBOperator>(0));
                    times.push_back(
                        condition(n.MESSAGE_PUBLISHED_TIME, end->second.front().timeValue, DatabaseWrapper::LessThan));
                }
                if (!times.empty())
                    query.groups.push_back(std::move(times));
            }
            query.groups.push_back({condition(n.HAS_CONTENT, filesOnly ? 1 : 0, DatabaseWrapper::Equal)});
            if (beforeTime != 0)
                query.groups.push_back(
                    {condition(n.MESSAGE_PUBLISHED_TIME, static_cast<int64_t>(beforeTime), DatabaseWrapper::LessThan)});

            const std::string expression = messageSearchExpression(searchText);
            if (expression.empty() && modifiers.empty()) {
                callback({}, 0, teliq::Result());
                return;
            }
            std::vector<std::string> columns{"*"};
            std::string highlight;
            if (!expression.empty()) {
                query.groups.push_back({condition(n.MessageSearch, expression, DatabaseWrapper::Match)});
                int dataColumn = -1;
                for (const auto& schema : self->mVirtualTableSchemas) {
                    if (schema.tableName != n.MessageSearch)
                        continue;
                    for (size_t i = 0; i < schema.columns.size(); ++i) {
                        if (schema.columns[i].first == n.MESSAGE_DATA)
                            dataColumn = static_cast<int>(i);
                    }
                }
                highlight = "highlight(" + n.MessageSearch + ", " + std::to_string(dataColumn) + ", '" + sMark + "', '"
                    + eMark + "')";
                columns.push_back(highlight);
            }

            auto db = self->mUserDB.load();
            auto results = db->_fetchFromDatabase(
                n.MessageSearch, columns, query.getQueryString(), limit, n.MESSAGE_PUBLISHED_TIME, true);
            if (results.failed) {
                callback({}, 0,
                    teliq::Result::FailedResult(kSearchFailed, "The message search could not run", std::string()));
                return;
            }

            DataWarehouseRows::Reader rows(results);
            const int roomIndex = rows.column(n.CONVERSATION_ID);
            const int messageIndex = rows.column(n.MESSAGE_ID);
            const int timeIndex = rows.column(n.MESSAGE_PUBLISHED_TIME);
            const int highlightIndex = highlight.empty() ? -1 : rows.column(highlight);

            auto service = self->mConversationService.get_shared();
            std::vector<MessageSearchresult> hits;
            std::set<teliq::guid> seen;
            long oldest = 0;
            for (size_t row = 0; row < rows.size(); ++row) {
                const teliq::guid messageId(rows.text(row, messageIndex));
                if (!seen.insert(messageId).second) {
                    TELIQ_LOG(Debug, "Duplicate guid found for message in MessageSearchTable. Ignoring");
                    continue;
                }
                const long published = static_cast<long>(rows.integer(row, timeIndex));
                oldest = oldest == 0 ? published : std::min(oldest, published);

                const std::string& roomText = rows.text(row, roomIndex);
                const teliq::guid roomId(roomText);
                auto room = service->getConversation(roomId);
                if (!room) {
                    teliq::reportAssertion(__FILE__, __LINE__, __func__, "false",
                        "Conversation object for id " + roomText
                            + " was was not found when searching for messages in database");
                    continue;
                }
                auto message = room->getMessage(messageId);
                if (!message) {
                    auto messageResults = db->_fetchFromDatabase(n.Message,
                        {{n.MESSAGE_ID, rows.text(row, messageIndex), DatabaseWrapper::Equal}}, 0,
                        n.MESSAGE_PUBLISHED_TIME, true);
                    const size_t found = DataWarehouseRows::Reader(messageResults).size();
                    if (found != 1)
                        teliq::reportAssertion(
                            __FILE__, __LINE__, __func__, "messageResults.size() == 1", std::string());
                    if (found == 0)
                        continue;
                    auto records = self->createNewMessagesWithContent(room->getConversationId(), messageResults);
                    if (records.empty())
                        continue;
                    message = records.front();
                    service->addMessagesToConversation(room, {message}, false, {}, {});
                }

                auto ranges = highlightIndex < 0 ? std::vector<HitPositionInfo>()
                                                 : hitPositionsFromHighlight(rows.text(row, highlightIndex));
                const std::string text = MessageUtils::TokenizedMessageTextPrivate(message->text).text();
                std::vector<HitPositionInfo> hitPositions;
                for (const auto& range : ranges) {
                    if (range.start <= text.size() && range.end <= text.size())
                        hitPositions.push_back(range);
                }
                std::string secondaryText;
                std::vector<HitPositionInfo> secondaryHits;
                if (filesOnly && message->hasContent()) {
                    secondaryText = message->sharedContents->front().displayName;
                    StringUtils::isPrefixWithSplit(searchText, secondaryText, secondaryHits, std::string());
                }
                hits.emplace_back(roomId, messageId, text, secondaryText, hitPositions, secondaryHits);
            }
            callback(hits, oldest, teliq::Result());
        },
        URGENT, filesOnly ? BACKGROUND_TASK : CANCELLABLE_TASK);
}

void DataWarehouse::cancelAllPendingMessageSearchTasks()
{
    auto db = mUserDB.load();
    if (!mStopping && db)
        db->cancelAllTasks(CANCELLABLE_TASK);
}

void DataWarehouse::cancelAllPendingFileSearchTasks()
{
    auto db = mUserDB.load();
    if (!mStopping && db)
        db->cancelAllTasks(BACKGROUND_TASK);
}
