#include "core/runtime/FileTransferUtils.h"

#include "core/constants/ServiceTelemetry.h"
#include "core/constants/TransferTelemetry.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"

#include <limits>
#include <sstream>

namespace FileTransferUtils {

namespace {

// The record's integer fields are 32-bit: larger values are capped, never wrapped.
int clampToInt(int64_t value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

teliq::guid initiateTelemetryRecord(
    const teliq::handle<ITelemetryService>& telemetry, const std::string& dataType, const std::string& eventType)
{
    const teliq::guid recordId = teliq::guid::generateGuid();
    auto node = telemetry.get_shared()->createEmptyNode();
    node->attachString(FileTransferStatsRecord::dataType, dataType);
    node->attachInteger(FileTransferStatsRecord::serverInteractionDuration, 0);
    node->attachInteger(FileTransferStatsRecord::cdnDurationFromFirstRecordToEnd, 0);
    node->attachInteger(FileTransferStatsRecord::cdnDurationToFirstRecord, 0);
    node->attachInteger(FileTransferStatsRecord::estimatedTransferSpeed, 0);
    node->attachInteger(FileTransferStatsRecord::fileSize, 0);
    node->attachString(FileTransferStatsRecord::storageTrackingId, "unknown");
    node->attachInteger(InformationTelemetry::httpStatus, 0);
    node->attachInteger(InformationTelemetry::errorCode, 0);
    node->attachString(InformationTelemetry::errorDescription, "");
    telemetry.get_shared()->introduceEvent(
        FileTransferStatsRecord::recordName, recordId.toTeliqString(), node, eventType, model::OPERATIONAL);
    return recordId;
}

void reportDataTransferTelemetry(const teliq::handle<ITelemetryService>& telemetry, const DataTransferStats& stats)
{
    const std::string id = stats.recordId.toTeliqString();
    const auto& s = stats.samples;
    const std::size_t n = s.size();
    if (n >= 2) {
        const int64_t d1 = int64_t(s[1].second) - s[0].second;
        const int64_t d2 = int64_t(s[n - 1].second) - s[1].second;
        const int dp = s[n - 1].first - s[1].first;
        double fraction = 1.0;
        int64_t duration = d1 + d2;
        if (dp != 0) {
            fraction = dp * 0.01;
            duration = s[n - 1].second == s[1].second ? d1 : d2;
        }
        // Without a duration there is no rate to give: report 0 rather than infinity.
        const double speed = duration == 0 ? 0.0 : fraction * (double(stats.fileSize) / double(duration));

        std::ostringstream message;
        message << "Time until update: " << d1 << " speed: " << speed << " KB/s";
        TELIQ_LOG(Debug, message.str());

        telemetry.get_shared()->updateInteger(FileTransferStatsRecord::recordName, id,
            FileTransferStatsRecord::cdnDurationToFirstRecord, clampToInt(d1), false);
        telemetry.get_shared()->updateInteger(FileTransferStatsRecord::recordName, id,
            FileTransferStatsRecord::cdnDurationFromFirstRecordToEnd, clampToInt(d2), false);
        telemetry.get_shared()->updateDouble(
            FileTransferStatsRecord::recordName, id, FileTransferStatsRecord::estimatedTransferSpeed, speed, false);
    }
    const int64_t size = stats.fileSize > uint64_t(std::numeric_limits<int64_t>::max())
        ? std::numeric_limits<int64_t>::max()
        : int64_t(stats.fileSize);
    telemetry.get_shared()->updateInteger(
        FileTransferStatsRecord::recordName, id, FileTransferStatsRecord::fileSize, clampToInt(size), false);
    telemetry.get_shared()->markEventSubmittable(
        FileTransferStatsRecord::recordName, id, false, stats.failed == 0, false);
}

} // namespace FileTransferUtils
