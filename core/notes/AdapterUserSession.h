// One call session as the user-session service lists or pushes it. Plain
// values; the texts are kept exactly as sent.
#pragma once

#include <cstdint>
#include <string>

namespace transport {

struct AdapterUserSessionOther {
    std::string id;
    std::string primaryDisplayString;
    std::string secondaryDisplayString;
    std::string callbackAddress;
    std::string email;
    std::string name;
    std::string phoneNumber;
    std::string sipUrl;
    std::string telUrl;
    std::string ownerId;
};

struct AdapterUserSession {
    std::string id;
    std::string selfId;
    std::string selfEmail;
    std::string selfName;
    std::string selfSipUrl;
    std::string url;
    std::string sessionId;
    std::string startTime;
    std::string endTime;
    std::string direction;
    std::string disposition;
    AdapterUserSessionOther other;
    int64_t duration = 0; // milliseconds
    int64_t joinedDuration = 0; // milliseconds
    int32_t participantCount = 0;
    std::string vantorUrl;
    std::string sessionUrl;
    std::string conversationUrl;
};

} // namespace transport
