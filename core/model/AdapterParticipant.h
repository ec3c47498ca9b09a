// The participant record that the transport adapters fill from server JSON,
// and that the local store hands back to the people service at start-up.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace transport {

struct AdapterParticipant {
    std::string objectType; // "objectType"
    std::string type; // "type"
    std::string callParticipantType; // the call-state service's participant type; empty outside calls
    teliq::guid id; // "id" or "entryUUID"
    std::string displayName;
    std::string email;
    teliq::guid orgId;
    bool isEncrypted = false;
    bool isExternal = false;
    bool isAccountDisabled = false;
    // The directory tagged the user not found.
    bool isNotFound = false;
    std::string secondaryDisplayString;
    std::string sipUrl;
    int64_t expires = 0; // milliseconds since 1970
    // The personal meeting room.
    std::string sipMeetingUri;
    std::string callStateUrl;
    std::string numericCode;
    std::string uri;
    std::string meetingNumber;
    std::string meetingLink;
    std::string globalCallInNumbersUrl;
    std::string callInTollFreeNumber;
    std::string callInTollNumber;
    std::string meetingName;
    // The person in one room ("roomProperties"): moderator, last seen and
    // last acknowledged activity (milliseconds since 1970).
    bool isModerator = false;
    int64_t lastSeenActivityDate = 0;
    int64_t lastAckTime = 0;
};

} // namespace transport
