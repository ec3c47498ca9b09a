// Meetings from the calendar service over REST, and pushed calendar events
// turned into listener calls. The adapter decrypts nothing. Every caller's
// callback is called at most once, also when it throws.
#pragma once

#include "core/people/ICalendarAdapter.h"
#include "core/runtime/Handle.h"

#include <memory>

class CalendarAdapter : public ICalendarAdapter, public std::enable_shared_from_this<CalendarAdapter> {
public:
    explicit CalendarAdapter(teliq::handle<network::INetworkManager> networkManager);

    void onHalcynEventArrived(const web::json::value& event) override;
    void getMeetingList(
        const std::string& highWaterMark, uint32_t offset, uint32_t max, MeetingsCallback callback) override;
    void getMeeting(const teliq::guid& id, MeetingCallback callback) override;

    static void parseMeetingItem(const web::json::value& object, transport::AdapterMeeting& meeting);

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};
