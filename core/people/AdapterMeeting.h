// The meeting record of the calendar adapter; texts marked encrypted are as
// the service sent them.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

struct CalendarLink {
    std::string href;
    std::string rel;
};

struct AdapterMeeting {
    std::string id;
    std::string seriesId;
    // Milliseconds since 1970; -1 for a start that cannot be read.
    int64_t start = 0;
    int64_t durationMinutes = 0;
    teliq::guid organizer;
    std::string encryptionKeyUrl;
    std::string encryptedSubject;
    bool isRecurring = false;
    std::string reminderSupportType = "None";
    std::string callURI;
    std::string encryptedNotes;
    std::string encryptedLocation;
    std::vector<AdapterParticipant> participants;
    std::vector<CalendarLink> links;
    std::string conversationId;
    std::string mavrelURI;
    std::string mavrelURL;
    std::string spaceURI;
    std::string spaceURL;
    std::string spaceMeetURL;
};

} // namespace transport
