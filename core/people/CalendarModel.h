// The calendar's meetings in memory, written through to the local store, and
// the meetings' high-water mark.
#pragma once

#include "core/model/Meeting.h"
#include "core/runtime/Handle.h"
#include "core/store/IDataWarehouse.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace model {

struct MeetingListResult {
    std::vector<std::shared_ptr<Meeting>> added;
    std::vector<std::shared_ptr<Meeting>> updated;
    // Held meetings whose id was not in the list; still held.
    std::vector<std::shared_ptr<Meeting>> missing;
};

class CalendarModel {
public:
    explicit CalendarModel(teliq::handle<IDataWarehouse> store);

    MeetingListResult addMeetingList(const std::vector<std::shared_ptr<Meeting>>& meetings, bool persist);
    void removeMeeting(const teliq::guid& id);
    std::shared_ptr<Meeting> getMeetingById(const teliq::guid& id) const;
    std::vector<std::shared_ptr<Meeting>> getMeetingList() const;
    void getMeetingsFromPersistency(std::function<void(const std::vector<std::shared_ptr<Meeting>>&)> callback);
    int64_t getMeetingsHighWaterMark();
    // Keeps the larger of the stored and the given mark.
    void setMeetingsHighWaterMark(int64_t mark);

private:
    teliq::handle<IDataWarehouse> mStore;
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Meeting>> mMeetings;
};

} // namespace model
