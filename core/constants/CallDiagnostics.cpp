#include "core/constants/CallDiagnostics.h"

namespace CallDiagnostics {

std::optional<std::string> mediaTypeText(MediaType type)
{
    switch (type) {
    case MediaType::Audio:
        return "audio";
    case MediaType::Video:
        return "video";
    case MediaType::Share:
        return "share";
    case MediaType::Whiteboard:
        return "whiteboard";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> errorNameText(ErrorName name)
{
    switch (name) {
    case VantorResponse:
        return "vantor.response";
    case MediaEngine:
        return "media-engine";
    case IceFailed:
        return "ice.failed";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> errorCategoryText(ErrorCategory category)
{
    switch (category) {
    case Signaling:
        return "signaling";
    case Media:
        return "media";
    case Other:
        return "other";
    case Expected:
        return "expected";
    default:
        return std::nullopt;
    }
}

ErrorCategory joinFailureCategory(std::int32_t clientErrorCode)
{
    return clientErrorCode <= 2999 ? Signaling : Expected;
}

std::string deviceTypeText(std::int32_t deviceKind)
{
    switch (deviceKind) {
    case 1:
        return "TELIQ";
    case 2:
        return "PSTN";
    case 3:
        return "UC";
    case 4:
        return "ORRANDEL";
    default:
        return "UNKNOWN";
    }
}

} // namespace CallDiagnostics
