// JSON form of the vector clocks that the local store keeps with each room.
#pragma once

#include <cpprest/json.h>

#include <string>
#include <vector>

namespace VectorClock {
struct Clock;
}
namespace model {
struct CustodianOrg;
}

namespace DataWarehouseSerializers {

// {"sourceClockName": text, "counters": [{"name": text, "value": number}, ...]}
web::json::value toJson(const VectorClock::Clock& clock);

// Reads the form toJson writes; also accepts the clock's text form
// ("source name:value ...") in "sourceClockName". Never fails: malformed
// parts give empty names, zero values or skipped pieces.
VectorClock::Clock toVectorClock(const web::json::value& json);

// The organisations of a room's "organizationPolicies" JSON text; never
// throws: an unreadable text is logged and gives the organisations read so far.
std::vector<model::CustodianOrg> getCustodianOrgs(const std::string& text);

} // namespace DataWarehouseSerializers
