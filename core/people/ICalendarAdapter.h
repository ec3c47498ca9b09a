// The calendar service's adapter: meeting pages, single meetings and the
// pushed "calendar.meeting.*" events.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/people/AdapterMeeting.h"
#include "core/runtime/NotificationHelper.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ICalendarAdapterCallback {
public:
    virtual void onMeetingArrived(const transport::AdapterMeeting& meeting) = 0;
    virtual void onMeetingRemoved(const transport::AdapterMeeting& meeting) = 0;
    virtual void onMeetingChanged(const transport::AdapterMeeting& meeting) = 0;
    virtual ~ICalendarAdapterCallback() = default;
};

class ICalendarAdapter : public network::INetworkManagerCallback, public NotificationHelper<ICalendarAdapterCallback> {
public:
    using MeetingsCallback = std::function<void(const std::vector<transport::AdapterMeeting>&, bool)>;
    using MeetingCallback = std::function<void(const transport::AdapterMeeting&, bool)>;

    ~ICalendarAdapter() override = default;
    virtual void getMeetingList(
        const std::string& highWaterMark, uint32_t offset, uint32_t max, MeetingsCallback callback)
        = 0;
    virtual void getMeeting(const teliq::guid& id, MeetingCallback callback) = 0;
};
