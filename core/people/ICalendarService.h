// The signed-in user's calendar meetings.
#pragma once

#include "core/model/Meeting.h"
#include "core/people/ICalendarServiceCallback.h"
#include "core/runtime/IService.h"
#include "core/runtime/NotificationHelper.h"

#include <memory>
#include <string>
#include <vector>

class ICalendarService : public IService, public NotificationHelper<ICalendarServiceCallback> {
public:
    ~ICalendarService() override = default;
    virtual std::vector<std::shared_ptr<model::Meeting>> getMeetingList() = 0;
    virtual std::shared_ptr<model::Meeting> getMeeting(const teliq::guid& id) = 0;
    virtual std::shared_ptr<model::Meeting> getMeetingFromSeriesId(const std::string& seriesId, int64_t startTime) = 0;
    virtual void syncMeetingList() = 0;
    virtual void addMeetingListToModel(
        const std::vector<std::shared_ptr<model::Meeting>>& meetings, bool persist, bool removeMissing)
        = 0;
    virtual void removeMeetingFromModel(const teliq::guid& id) = 0;
    virtual void requestPreviouslyUnseenMeeting(const teliq::guid& id) = 0;
    virtual bool isCalendarServiceEnabled() = 0;
    virtual bool isCalendarUIEnabled() = 0;
    virtual void decryptMeeting(const teliq::guid& id) = 0;
};
