// Retention: the stored policies, and the pass that deletes messages and call
// history older than each room's retention cut-off, trims the rooms'
// intervals to what is left and stores the rooms whose intervals changed.

#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/IConversationService.h"
#include "core/model/IntervalUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DataWarehouse.h"

#include <map>

namespace {

constexpr size_t kRoomsPerRetentionDelete = 750;
constexpr int64_t kDayMs = 86400000;

int64_t cutOffFor(int32_t periodDays, int64_t now)
{
    if (periodDays == -1)
        return 0;
    if (periodDays > 0)
        return now - periodDays * kDayMs;
    return now;
}

} // namespace

void DataWarehouse::storeDataRetentionPoliciesAsync(
    const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    const auto& n = names;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(policies.size());
    for (const auto& policy : policies) {
        if (!policy)
            continue;
        rows.push_back({
            {n.DATA_RETENTION_URL, policy->dataRetentionPolicyURL},
            {n.DATA_RETENTION_PERIOD, policy->retentionPeriodDays.load()},
            {n.DATA_RETENTION_PERIOD_CACHED_TIMESTAMP, policy->retentionPeriodCachedTime.load()},
            {n.DATA_RETENTION_PERIOD_DISPLAY_UNIT, policy->displayUnit},
            {n.DATA_RETENTION_PERIOD_DISPLAY_DAYS, policy->displayDays},
            {n.DATA_RETENTION_PERIOD_DISPLAY_MONTHS, policy->displayMonths},
            {n.DATA_RETENTION_PERIOD_DISPLAY_YEARS, policy->displayYears},
        });
    }
    db->insertIntoDatabase(n.DataRetentionPolicy, std::move(rows), false, nullptr, NORMAL, true);
}

void DataWarehouse::removeDataPastRetentionDateAsync(
    const std::vector<std::shared_ptr<model::Conversation>>& conversations)
{
    std::weak_ptr<DataWarehouse> weakSelf = shared_from_this();
    auto db = mUserDB.load();
    if (!db)
        return;
    db->createDatabaseTask(
        "removeDataPastRetentionDateAsync",
        [weakSelf, conversations] {
            if (auto self = weakSelf.lock())
                self->removeDataPastRetentionDateSync(conversations, {});
        },
        NORMAL, GENERAL_TASK);
}

void DataWarehouse::removeDataPastRetentionDateSync(
    const std::vector<std::shared_ptr<model::Conversation>>& conversations,
    const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies)
{
    auto service = mConversationService.get_shared();
    if (!service->isRetentionFeatureFlagEnabled())
        return;
    const int64_t now = TimeUtils::getNowUTC();
    std::map<std::string, int64_t> cutOffs;
    std::map<std::string, std::vector<teliq::guid>> groups;

    for (const auto& room : conversations) {
        if (!room)
            continue;
        const std::string url = room->getDataRetentionUrl();
        const teliq::guid id = room->getConversationId();
        auto found = cutOffs.find(url);
        if (found == cutOffs.end()) {
            int32_t period = -1;
            if (policies.empty()) {
                period = service->getDataRetentionPeriodByUrl(url);
            } else {
                for (const auto& policy : policies) {
                    if (policy && policy->dataRetentionPolicyURL == url) {
                        period = policy->retentionPeriodDays;
                        break;
                    }
                }
            }
            found = cutOffs.emplace(url, cutOffFor(period, now)).first;
            if (period != -1) {
                TELIQ_LOG(Debug,
                    "Retention period for url:[" + url + "] Days:[" + std::to_string(period)
                        + "] Earliest message time: [" + std::to_string(found->second) + "]");
            }
        }
        if (found->second != 0)
            groups[url].push_back(id);
    }
    TELIQ_LOG(Debug, "ConversationGroupsSize:" + std::to_string(groups.size()));

    for (const auto& [url, ids] : groups) {
        const int64_t cutOff = cutOffs[url];
        if (cutOff == 0)
            continue;
        TELIQ_LOG(Debug,
            "Removing messages for conversation group of size:[" + std::to_string(ids.size())
                + "] and retention url of:[" + url + "]");
        for (size_t start = 0; start < ids.size(); start += kRoomsPerRetentionDelete) {
            const std::vector<teliq::guid> batch(
                ids.begin() + start, ids.begin() + std::min(ids.size(), start + kRoomsPerRetentionDelete));
            mUserDB->deleteDataPastRetentionDate(batch, names.Message, static_cast<long>(cutOff));
        }
        removeCallHistoryForRetentionPeriod(ids, cutOff);
    }

    if (groups.empty() || conversations.empty())
        return;
    std::vector<std::shared_ptr<model::Conversation>> changed;
    for (const auto& room : conversations) {
        if (!room)
            continue;
        const int64_t cutOff = cutOffs[room->getDataRetentionUrl()];
        if (cutOff == 0)
            continue;
        const auto newest = getMessagesSync(room->getConversationId(), true, 1, 0);
        const auto message = newest.empty() ? nullptr : newest.front();
        const auto intervals = room->getIntervals();
        model::Conversation::Intervals updated{
            IntervalUtils::getUpdatedIntervals(message, intervals.continuous, cutOff),
            IntervalUtils::getUpdatedIntervals(message, intervals.inMemory, cutOff)};
        if (updated.continuous == intervals.continuous)
            continue;
        room->setIntervals(std::move(updated));
        changed.push_back(room);
    }
    if (!changed.empty()) {
        TELIQ_LOG(Debug, "Updated intervals for conversations of size:" + std::to_string(changed.size()));
        storeConversationsAsync(changed);
    }
}

void DataWarehouse::removeCallHistoryForRetentionPeriod(
    const std::vector<teliq::guid>& conversationIds, const int64_t& cutOff)
{
    if (!mConversationService.get_shared()->isRetentionFeatureFlagEnabled())
        return;
    using namespace DatabaseWrapper;
    DBWhereQuery query;
    query.groups.push_back({std::make_shared<DBWhereCondition>(names.START_TIME, cutOff, LessThan)});
    if (conversationIds.empty())
        query.groups.push_back({std::make_shared<DBWhereCondition>(names.CONVERSATION_ID, std::string(), Equal)});
    else
        query.groups.push_back(
            {std::make_shared<DBWhereCondition>(names.CONVERSATION_ID, DBType(conversationIds), In)});
    mUserDB->deleteFromDatabase(names.CallHistory, query.getQueryString(), true);
}
