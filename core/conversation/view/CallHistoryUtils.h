// Groups the recents list of the call history: consecutive calls in the same
// room on the same day share one row, missed and other calls never do.
#pragma once

#include "core/model/CallHistoryRecord.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CallHistoryUtils {

using RecordPtr = std::shared_ptr<model::CallHistoryRecord>;
using RecordGroup = std::vector<RecordPtr>;

// Each day's records, newest first, cut into runs at every change of room and
// at every switch between missed and not missed; no run crosses days. The
// groups come newest first by their first record. An empty day list, or a
// null record, adds nothing.
std::vector<RecordGroup> groupRecordsByConsecutiveCallsFromUserOnDay(
    const std::map<std::string, std::vector<RecordPtr>>& recordsByDay);

} // namespace CallHistoryUtils
