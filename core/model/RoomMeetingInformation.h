// A room's meeting as the conversation service hands it out and caches it in
// the room: the call-state service's record with the fields in this order.
#pragma once

#include "core/model/AdapterRoomMeetingInformation.h"

#include <string>
#include <vector>

namespace model {

struct RoomMeetingDialInNumber {
    std::string countryCode;
    std::string number;
    bool tollFree = false;
};

struct RoomMeetingInformation {
    RoomMeetingInformation() = default;
    explicit RoomMeetingInformation(const transport::AdapterRoomMeetingInformation& record)
        : sipMeetingUri(record.sipMeetingUri)
        , meetingLink(record.meetingLink)
        , meetingNumber(record.meetingNumber)
        , numericCode(record.numericCode)
        , uri(record.uri)
        , mavrelMeetingLink(record.meetingsProductLink)
        , globalCallInNumberUrl(record.globalCallInNumberUrl)
        , callInTollFreeNumber(record.callInTollFreeNumber)
        , callInTollNumber(record.callInTollNumber)
        , meetingName(record.meetingName)
        , isPmr(record.isPmr)
    {
        roomCallNumbers.reserve(record.globalDialInNumbers.size());
        for (const auto& entry : record.globalDialInNumbers)
            roomCallNumbers.push_back({entry.countryCode, entry.number, entry.tollfree});
    }

    std::string sipMeetingUri;
    std::string meetingLink;
    std::string meetingNumber;
    std::string numericCode;
    std::string uri;
    // In the order the service listed them.
    std::vector<RoomMeetingDialInNumber> roomCallNumbers;
    std::string mavrelMeetingLink;
    std::string globalCallInNumberUrl;
    std::string callInTollFreeNumber;
    std::string callInTollNumber;
    std::string meetingName;
    bool isPmr = false;
};

} // namespace model
