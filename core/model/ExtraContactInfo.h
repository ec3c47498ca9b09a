// The personal meeting room of a contact: ten texts the people service
// fills from the directory and the local store keeps with the contact.
#pragma once

#include <string>
#include <utility>

namespace model {

struct ExtraContactInfo {
    ExtraContactInfo() = default;
    ExtraContactInfo(std::string sipMeetingUri_, std::string callStateUrl_, std::string numericCode_, std::string uri_,
        std::string meetingNumber_, std::string meetingLink_, std::string globalCallInNumbersUrl_,
        std::string callInTollFreeNumber_, std::string callInTollNumber_, std::string meetingName_)
        : sipMeetingUri(std::move(sipMeetingUri_))
        , callStateUrl(std::move(callStateUrl_))
        , numericCode(std::move(numericCode_))
        , uri(std::move(uri_))
        , meetingNumber(std::move(meetingNumber_))
        , meetingLink(std::move(meetingLink_))
        , globalCallInNumbersUrl(std::move(globalCallInNumbersUrl_))
        , callInTollFreeNumber(std::move(callInTollFreeNumber_))
        , callInTollNumber(std::move(callInTollNumber_))
        , meetingName(std::move(meetingName_))
    {
    }

    std::string sipMeetingUri;
    // The call-state address of the personal room.
    std::string callStateUrl;
    std::string numericCode;
    std::string uri;
    std::string meetingNumber;
    std::string meetingLink;
    std::string globalCallInNumbersUrl;
    std::string callInTollFreeNumber;
    std::string callInTollNumber;
    std::string meetingName;
};

} // namespace model
