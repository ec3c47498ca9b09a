// A meeting scheduled in a room, the object of the event messages.
#pragma once

#include "core/model/Message.h"

#include <cstdint>
#include <memory>
#include <string>

namespace model {

class ScheduledEvent : public IMessageObject {
public:
    ScheduledEvent(teliq::guid firstActivityId_, std::string eventId_, std::string displayName_, int64_t startTime_,
        int64_t endTime_, bool recurring_, std::shared_ptr<Contact> organizer_, std::string location_,
        int64_t lastUpdated_, bool cancelled_, bool decrypted_, std::string encryptionKey_)
        : firstActivityId(firstActivityId_)
        , eventId(std::move(eventId_))
        , displayName(std::move(displayName_))
        , startTime(startTime_)
        , endTime(endTime_)
        , recurring(recurring_)
        , organizer(std::move(organizer_))
        , location(std::move(location_))
        , lastUpdated(lastUpdated_)
        , cancelled(cancelled_)
        , decrypted(decrypted_)
        , encryptionKey(std::move(encryptionKey_))
    {
    }

    teliq::guid firstActivityId;
    std::string eventId;
    std::string displayName;
    int64_t startTime = 0;
    int64_t endTime = 0;
    bool recurring = false;
    std::shared_ptr<Contact> organizer;
    std::string location;
    int64_t lastUpdated = 0;
    bool cancelled = false;
    bool decrypted = false;
    std::string encryptionKey;
};

} // namespace model
