// The signed-in user's voicemail status; never changed once shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace model {

class Contact;

struct VoicemailInfo {
    VoicemailInfo(std::shared_ptr<Contact> contact_, std::string pilotNumber_, int32_t countUnread_, int32_t countRead_,
        bool mwiStatus_, bool enabled_)
        : contact(std::move(contact_))
        , pilotNumber(std::move(pilotNumber_))
        , countUnread(countUnread_)
        , countRead(countRead_)
        , mwiStatus(mwiStatus_)
        , enabled(enabled_)
    {
    }

    const std::shared_ptr<Contact> contact;
    const std::string pilotNumber;
    const int32_t countUnread;
    const int32_t countRead;
    const bool mwiStatus;
    const bool enabled;
};

} // namespace model
