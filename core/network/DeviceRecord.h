// The shape check of a device record (a device-registration answer), made
// before a record is stored or read back.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <string>

namespace network {

// True for an object with "webSocketUrl" whose members that the network layer
// reads have the types it reads them as ("url", "userId" texts; "features",
// "services", "serviceCollection", "serviceHostMap" and its "serviceLinks" and
// "hostCatalog" objects). Otherwise false with the reason.
bool validateDeviceRecord(const web::json::value& record, std::string& reason);

} // namespace network
