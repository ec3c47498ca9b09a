// The one place that shapes the activity documents the client sends to the
// conversation service. Pure: no I/O, no encryption (the callers encrypt the
// texts), identifiers in their 36-character text form.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <string>
#include <utility>

namespace ActivityBuilder {

web::json::value buildPerson(const std::string& id);
web::json::value buildActivity(const std::string& verb, const std::string& actorId);
web::json::value buildActivity(const std::string& verb, const std::string& actorId, const web::json::value& object);
web::json::value buildActivity(const std::string& verb, const std::string& actorId, const std::string& clientTempId);
// A room (or team) to create: its create activity and the creator adding himself.
web::json::value buildNewRoomActivity(const std::string& displayName, const std::string& summary,
    const teliq::guid& actorId, const teliq::guid& clientTempId);
// The document of an outgoing message and the path to post it to:
// "activities" for a post, "content?transcode=true&async=false" for a share.
std::pair<web::json::value, std::string> buildSendMessageActivity(const transport::AdapterActivity& activity);

} // namespace ActivityBuilder
