// Listeners of the calendar service; called on the thread that raised the change.
#pragma once

#include "core/runtime/Guid.h"

#include <vector>

class ICalendarServiceCallback {
public:
    virtual void onMeetingsArrived(std::vector<teliq::guid> ids) = 0;
    virtual void onMeetingsChanged(std::vector<teliq::guid> ids) = 0;
    virtual void onMeetingsRemoved(std::vector<teliq::guid> ids) = 0;
    virtual void onParticipantInfoChanged(teliq::guid meetingId) = 0;
    virtual ~ICalendarServiceCallback() = default;
};
