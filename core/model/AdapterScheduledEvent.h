// A scheduled meeting carried by schedule, update and delete activities.
#pragma once

#include "core/model/AdapterParticipant.h"

#include <cstdint>
#include <string>

namespace transport {

struct AdapterScheduledEvent {
    std::string displayName;
    std::string id;
    int64_t startTime = 0;
    int64_t endTime = 0;
    bool isRecurring = false;
    std::string location;
    AdapterParticipant organizer;
    bool agendaChanged = false;
    bool attendeesChanged = false;
    bool locationChanged = false;
    bool recurrenceChanged = false;
    bool recurringFreqChanged = false;
    bool subjectChanged = false;
    bool timeChanged = false;
    int64_t published = 0;
    bool deleted = false;
};

} // namespace transport
