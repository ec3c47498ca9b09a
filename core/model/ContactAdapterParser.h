// Reads the service's person objects into participant records.
#pragma once

#include "core/model/AdapterParticipant.h"

#include <vector>

namespace web::json {
class value;
}

namespace transport {

class ContactAdapterParser {
public:
    // A value that is not an object leaves the record unchanged; absent keys leave their fields.
    static void parseParticipant(const web::json::value& value, AdapterParticipant& participant);
    // The people of "participants" (else "encryptedParticipants", else the value
    // itself) and of "memberships"."items", appended.
    static void parseParticipants(const web::json::value& value, std::vector<AdapterParticipant>& participants);
};

} // namespace transport
