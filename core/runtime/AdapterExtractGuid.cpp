#include "core/runtime/AdapterExtractUtilities.h"

#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"

#include <cpprest/json.h>

#include <array>
#include <utility>

namespace AdapterExtractUtilities {

bool extract(const web::json::value& json, const std::string& key, teliq::guid& out)
{
    std::string text;
    if (!extract(json, key, text))
        return false;
    out = teliq::guid(text);
    return true;
}

bool extract(const web::json::value& json, transport::ObjectType& type)
{
    static const std::array<std::pair<const char*, transport::ObjectType>, 10> kinds{{
        {"conversation", transport::CONVERSATION},
        {"activity", transport::ACTIVITY},
        {"person", transport::PERSON},
        {"content", transport::CONTENT},
        {"comment", transport::COMMENT},
        {"vantorSessionSummary", transport::VANTOR_SESSION_SUMMARY},
        {"team", transport::TEAM},
        {"teamRoomStatus", transport::TEAM_ROOM_STATUS},
        {"imageURI", transport::IMAGE_URI},
        {"event", transport::EVENT},
    }};
    type = transport::NONE;
    std::string text;
    extract(json, "objectType", text);
    for (const auto& [name, kind] : kinds) {
        if (text == name) {
            type = kind;
            return true;
        }
    }
    teliq::RootLogger::sharedInstance()->logMessage(
        "Unrecognised objectType in activity.object:" + text, teliq::RootLogger::Debug, __LINE__, __FILE__, __func__);
    return false;
}

} // namespace AdapterExtractUtilities
