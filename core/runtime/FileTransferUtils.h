// Measurement of uploads and downloads: each ends in one "file_transfer_record"
// telemetry record with the size, the time until the storage service first
// reported progress, the rest of the time, the estimated speed and whether
// the transfer completed. Callers open the record, wrap their progress
// callback in a monitor that time-stamps every report, and report at the end.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"
#include "core/runtime/TimeUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class ITelemetryService;

namespace FileTransferUtils {

// (progress in percent, wall-clock time of the report in ms since 1970).
using Sample = std::pair<int, long>;
using Samples = std::vector<Sample>;

// Wraps a transfer's progress callback. Called with the progress first and
// the transfer layer's further arguments after it; it records a sample and
// calls the wrapped callback with the same arguments followed by a snapshot
// of the samples so far. Copies share one sample list. Not for concurrent
// calls on one transfer.
template <class Callback> struct DataTransferMonitor {
    std::shared_ptr<Samples> samples;
    Callback callback;

    template <class... Args> void operator()(int progress, Args&&... args)
    {
        samples->emplace_back(progress, TimeUtils::getNowUTC());
        callback(progress, std::forward<Args>(args)..., Samples(*samples));
    }
};

// The monitor starts with one sample: progress 0 now.
template <class Callback> DataTransferMonitor<std::decay_t<Callback>> make_monitor(Callback&& callback)
{
    auto samples = std::make_shared<Samples>();
    samples->emplace_back(0, TimeUtils::getNowUTC());
    return DataTransferMonitor<std::decay_t<Callback>>{std::move(samples), std::forward<Callback>(callback)};
}

struct DataTransferStats {
    // 0 when the transfer completed.
    int32_t failed = 0;
    uint64_t fileSize = 0;
    teliq::guid recordId;
    Samples samples;
};

// Opens a record with neutral values; returns its identifier.
teliq::guid initiateTelemetryRecord(
    const teliq::handle<ITelemetryService>& telemetry, const std::string& dataType, const std::string& eventType);

// Derives durations and speed from the samples (with at least two) and submits the record.
void reportDataTransferTelemetry(const teliq::handle<ITelemetryService>& telemetry, const DataTransferStats& stats);

} // namespace FileTransferUtils
