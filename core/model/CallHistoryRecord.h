// One call of the user's call history, as the call-history service keeps it
// and the local store persists it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace model {

// The outcome of a call for the user; stored by number.
enum CallHistoryDisposition : int32_t {
    UNKNOWN_DISPOSITION = 0,
    ANSWERED = 1,
    CANCELED = 2,
    INITIATED = 3,
    DECLINED = 4,
    MISSED = 5,
};

// Who placed the call; stored by number.
enum CallHistoryDirection : int32_t {
    UNKNOWN_DIRECTION = 0,
    OUTGOING = 1,
    INCOMING = 2,
};

// The order in which the user-session service lists sessions.
enum CallHistoryUserSessionSort : int32_t {
    Ascending = 0,
    Descending = 1,
};

// The server's texts, compared exactly; any other text is the unknown value.
inline CallHistoryDisposition callHistoryDispositionFromString(const std::string& text)
{
    if (text == "ANSWERED")
        return ANSWERED;
    if (text == "CANCELED")
        return CANCELED;
    if (text == "INITIATED")
        return INITIATED;
    if (text == "DECLINED")
        return DECLINED;
    if (text == "MISSED")
        return MISSED;
    return UNKNOWN_DISPOSITION;
}

inline CallHistoryDirection callHistoryDirectionFromString(const std::string& text)
{
    if (text == "OUTGOING")
        return OUTGOING;
    if (text == "INCOMING")
        return INCOMING;
    return UNKNOWN_DIRECTION;
}

inline std::string callHistorySortToString(CallHistoryUserSessionSort sort)
{
    return sort == Ascending ? "asc" : "desc";
}

struct CallHistoryRecord {
    CallHistoryRecord(std::string conversationId_, std::string sessionId_, int64_t duration_,
        CallHistoryDisposition disposition_, CallHistoryDirection direction_, int64_t joinedDuration_,
        int64_t startTime_, int64_t endTime_, int32_t participantCount_, std::string otherId_,
        std::string otherPrimaryDisplayString_, std::string otherSecondaryDisplayString_,
        std::string otherCallbackAddress_, std::string otherOwnerId_)
        : conversationId(std::move(conversationId_))
        , sessionId(std::move(sessionId_))
        , duration(duration_)
        , disposition(disposition_)
        , direction(direction_)
        , joinedDuration(joinedDuration_)
        , startTime(startTime_)
        , endTime(endTime_)
        , participantCount(participantCount_)
        , otherId(std::move(otherId_))
        , otherPrimaryDisplayString(std::move(otherPrimaryDisplayString_))
        , otherSecondaryDisplayString(std::move(otherSecondaryDisplayString_))
        , otherCallbackAddress(std::move(otherCallbackAddress_))
        , otherOwnerId(std::move(otherOwnerId_))
    {
    }

    std::string conversationId;
    // Identifies the record: one per call session.
    std::string sessionId;
    int64_t duration = 0; // milliseconds
    CallHistoryDisposition disposition = UNKNOWN_DISPOSITION;
    CallHistoryDirection direction = UNKNOWN_DIRECTION;
    int64_t joinedDuration = 0; // milliseconds
    int64_t startTime = 0; // milliseconds since 1970
    int64_t endTime = 0; // milliseconds since 1970
    int32_t participantCount = 0;
    std::string otherId;
    std::string otherPrimaryDisplayString;
    std::string otherSecondaryDisplayString;
    std::string otherCallbackAddress;
    std::string otherOwnerId;
};

} // namespace model
