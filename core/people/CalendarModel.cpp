#include "core/people/CalendarModel.h"

#include <algorithm>
#include <set>

namespace model {

CalendarModel::CalendarModel(teliq::handle<IDataWarehouse> store)
    : mStore(std::move(store))
{
}

MeetingListResult CalendarModel::addMeetingList(const std::vector<std::shared_ptr<Meeting>>& meetings, bool persist)
{
    MeetingListResult result;
    {
        std::lock_guard lock(mMutex);
        std::set<teliq::guid> given;
        for (const auto& meeting : meetings) {
            given.insert(meeting->meetingId);
            auto found = std::find_if(mMeetings.begin(), mMeetings.end(),
                [&](const auto& held) { return held->meetingId == meeting->meetingId; });
            if (found == mMeetings.end()) {
                mMeetings.push_back(meeting);
                result.added.push_back(meeting);
            } else {
                *found = meeting;
                result.updated.push_back(meeting);
            }
        }
        for (const auto& held : mMeetings)
            if (!given.count(held->meetingId))
                result.missing.push_back(held);
    }
    if (persist && !meetings.empty()) {
        auto store = mStore.get_shared();
        store->storeMeetingListAsync(meetings);
        std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<CalendarParticipant>>>> invitees;
        for (const auto& meeting : meetings)
            invitees.emplace_back(meeting->meetingId, meeting->participants);
        store->storeCalendarParticipantsAync(invitees);
    }
    return result;
}

void CalendarModel::removeMeeting(const teliq::guid& id)
{
    {
        std::lock_guard lock(mMutex);
        std::erase_if(mMeetings, [&](const auto& held) { return held->meetingId == id; });
    }
    mStore.get_shared()->removeMeetingAsync(id);
}

std::shared_ptr<Meeting> CalendarModel::getMeetingById(const teliq::guid& id) const
{
    std::lock_guard lock(mMutex);
    for (const auto& held : mMeetings)
        if (held->meetingId == id)
            return held;
    return nullptr;
}

std::vector<std::shared_ptr<Meeting>> CalendarModel::getMeetingList() const
{
    std::lock_guard lock(mMutex);
    return mMeetings;
}

void CalendarModel::getMeetingsFromPersistency(
    std::function<void(const std::vector<std::shared_ptr<Meeting>>&)> callback)
{
    mStore.get_shared()->getMeetingListAsync(std::move(callback));
}

int64_t CalendarModel::getMeetingsHighWaterMark()
{
    return mStore.get_shared()->getHighWaterMark(HighWaterMark::Meetings);
}

void CalendarModel::setMeetingsHighWaterMark(int64_t mark)
{
    auto store = mStore.get_shared();
    if (mark > store->getHighWaterMark(HighWaterMark::Meetings))
        store->setHighWaterMark(HighWaterMark::Meetings, static_cast<long>(mark));
}

} // namespace model
