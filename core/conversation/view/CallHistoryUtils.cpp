#include "core/conversation/view/CallHistoryUtils.h"

#include <algorithm>

namespace CallHistoryUtils {

namespace {

bool isMissed(const RecordPtr& record)
{
    return record->disposition == model::MISSED;
}

bool newerFirst(const RecordPtr& a, const RecordPtr& b)
{
    return a->startTime > b->startTime;
}

} // namespace

std::vector<RecordGroup> groupRecordsByConsecutiveCallsFromUserOnDay(
    const std::map<std::string, std::vector<RecordPtr>>& recordsByDay)
{
    std::vector<RecordGroup> groups;
    for (const auto& [day, records] : recordsByDay) {
        RecordGroup sorted;
        sorted.reserve(records.size());
        for (const auto& record : records) {
            if (record)
                sorted.push_back(record);
        }
        if (sorted.empty())
            continue;
        // Stable, so calls that started at the same moment keep the caller's order.
        std::stable_sort(sorted.begin(), sorted.end(), newerFirst);

        // Every day opens its own groups, so a run never spans midnight.
        groups.emplace_back();
        std::string room = sorted.front()->conversationId;
        for (const auto& record : sorted) {
            RecordGroup& current = groups.back();
            if (record->conversationId != room) {
                room = record->conversationId;
                groups.push_back({record});
            } else if (current.empty() || isMissed(current.back()) == isMissed(record)) {
                current.push_back(record);
            } else {
                groups.push_back({record});
            }
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
        [](const RecordGroup& a, const RecordGroup& b) { return newerFirst(a.front(), b.front()); });
    return groups;
}

} // namespace CallHistoryUtils
