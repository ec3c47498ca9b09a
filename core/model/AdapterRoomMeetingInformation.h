// A room's meeting as the call-state service describes it.
#pragma once

#include <string>
#include <vector>

namespace transport {

struct AdapterDialInNumber {
    std::string countryCode;
    std::string number;
    bool tollfree = false;
};

struct AdapterRoomMeetingInformation {
    std::string meetingNumber;
    std::string numericCode;
    std::string sipMeetingUri;
    std::string uri;
    std::vector<AdapterDialInNumber> globalDialInNumbers;
    std::string meetingsProductLink;
    std::string meetingLink;
    std::string globalCallInNumberUrl;
    std::string callInTollFreeNumber;
    std::string callInTollNumber;
    std::string meetingName;
    bool isPmr = false;
};

} // namespace transport
