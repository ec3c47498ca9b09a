// The user's voicemail status as the voicemail service sends it ("vmInfo").
#pragma once

#include <cstdint>
#include <string>

namespace transport {

struct AdapterVoicemailInfo {
    std::string userId;
    std::string voicemailPilot;
    int32_t countUnread = 0;
    int32_t countRead = 0;
    bool mwiStatus = false;
    // Not sent: a waiting message or a pilot number means voicemail is on.
    bool enabled = false;
};

} // namespace transport
