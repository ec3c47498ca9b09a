#include "core/encryption/TelemetryData.h"

#include <cpprest/json.h>

#include <cmath>

namespace encryption {

void RequestStats::add(double sample)
{
    const uint64_t n = ++count;
    const double delta = sample - mean;
    mean += delta / static_cast<double>(n);
    sumOfSquares += (sample - mean) * delta;
    if (n > 1)
        standardDeviation = std::sqrt(sumOfSquares / static_cast<double>(n - 1));
}

void RequestStats::add(double sample, const std::string& value)
{
    add(sample);
    values.push_back(value);
}

bool TelemetryData::empty() const
{
    return keyRequests == 0 && totalKeyRequests == 0 && unknownKeyResponses == 0 && disallowedKeys == 0
        && decryptionFailures == 0 && retries.count == 0 && successesAsync.count == 0 && successesSync.count == 0
        && failuresSync.count == 0 && failuresAsync.count == 0 && failuresTimeout.count == 0
        && holdingQueueWait.count == 0 && dbReadWait.count == 0;
}

namespace {

web::json::value statsJson(const RequestStats& stats, const char* meanKey)
{
    web::json::value object = web::json::value::object();
    object["standard_deviation"] = web::json::value::number(static_cast<int64_t>(stats.standardDeviation));
    object[meanKey] = web::json::value::number(static_cast<int64_t>(stats.mean));
    object["number"] = web::json::value::number(stats.count);
    web::json::value values = web::json::value::array();
    for (size_t i = 0; i < stats.values.size(); ++i) {
        web::json::value item = web::json::value::object();
        item["value"] = web::json::value::string(stats.values[i]);
        values[i] = item;
    }
    object["string_values"] = values;
    return object;
}

} // namespace

std::string TelemetryData::toString() const
{
    web::json::value object = web::json::value::object();
    object["key_requests"] = web::json::value::number(keyRequests);
    object["total_key_requests"] = web::json::value::number(totalKeyRequests);
    object["unknown_key_responses"] = web::json::value::number(unknownKeyResponses);
    object["dissallowed_keys"] = web::json::value::number(disallowedKeys);
    object["decryption_failures"] = web::json::value::number(decryptionFailures);
    object["key_request_holding_queue_wait"] = statsJson(holdingQueueWait, "mean_time");
    object["key_request_db_read_wait"] = statsJson(dbReadWait, "mean_time");
    object["key_request_successes_async"] = statsJson(successesAsync, "mean_time");
    object["key_request_successes_sync"] = statsJson(successesSync, "mean_time");
    object["key_request_failures_sync"] = statsJson(failuresSync, "mean_time");
    object["key_request_failures_async"] = statsJson(failuresAsync, "mean_time");
    object["key_request_failures_timeout"] = statsJson(failuresTimeout, "mean_time");
    object["key_request_retries"] = statsJson(retries, "mean_value");
    return object.serialize();
}

} // namespace encryption
