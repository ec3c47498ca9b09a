#include "core/constants/CallErrorTelemetry.h"

#include <limits>

std::optional<std::string> callErrorMetricName(std::int32_t requestKind)
{
    // Indexed by request kind; the header's own order differs.
    static const std::string* const byKind[] = {
        &CallErrorMetricName::join,
        &CallErrorMetricName::leave,
        &CallErrorMetricName::decline,
        &CallErrorMetricName::dispatcherHung,
        &CallErrorMetricName::alert,
        &CallErrorMetricName::floorRequest,
        &CallErrorMetricName::media,
        &CallErrorMetricName::mute,
        &CallErrorMetricName::sendDtmf,
        &CallErrorMetricName::addGuest,
        &CallErrorMetricName::addParticipant,
        &CallErrorMetricName::removeParticipant,
        &CallErrorMetricName::admitParticipant,
        &CallErrorMetricName::lockMeeting,
        &CallErrorMetricName::recordMeeting,
        &CallErrorMetricName::pauseRecording,
        &CallErrorMetricName::keepAlive,
        &CallErrorMetricName::connect,
        &CallErrorMetricName::pairedMedia,
        &CallErrorMetricName::mediaConnectionLost,
        &CallErrorMetricName::mediaEngineLost,
        &CallErrorMetricName::iceFailure,
        &CallErrorMetricName::networkOffline,
    };
    if (requestKind < 0 || requestKind >= static_cast<std::int32_t>(std::size(byKind))) {
        return std::nullopt;
    }
    return *byKind[requestKind];
}

std::int32_t callFailureCode(std::int32_t reason, std::int32_t direction)
{
    switch (reason) {
    case 0:
        return 1000;
    case 1:
        return 1005;
    case 2:
        return direction == 0 ? 1001 : direction == 1 ? 1002 : -1;
    case 3:
        return 1003;
    case 4:
        return 1004;
    case 5:
        return 3001;
    case 6:
        return 3003;
    case 7:
        return 3007;
    case 8:
        return 3002;
    case 9:
        return 3006;
    case 16:
        return 2001;
    case 17:
        return 2004;
    case 18:
        return 2002;
    case 19:
        return 2005;
    case 20:
        return 2003;
    case 21:
        return 4015;
    case 22:
        return 3004;
    case 23:
        return 3005;
    case 44:
        return 5000;
    case 45:
        return 5001;
    case 50:
        return 1006;
    case 51:
        return 4028;
    case 52:
        return 1007;
    default:
        break;
    }
    if (reason >= 10 && reason <= 15) {
        return reason + 3991;
    }
    if (reason >= 24 && reason <= 31) {
        return reason + 3983;
    }
    if (reason >= 32 && reason <= 43) {
        return reason + 3984;
    }
    // A reason too large to carry the offset has no code to report.
    if (reason > std::numeric_limits<std::int32_t>::max() - 9900) {
        return -1;
    }
    return reason + 9900;
}
