// The key pipeline's statistics of one telemetry window. Only counts,
// durations and key URIs with request ids: never key material.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace encryption {

// A running mean and sample standard deviation (Welford).
struct RequestStats {
    uint64_t count = 0;
    double mean = 0;
    double standardDeviation = 0;
    std::vector<std::string> values;
    double sumOfSquares = 0;

    void add(double sample);
    void add(double sample, const std::string& value);
};

struct TelemetryData {
    uint64_t keyRequests = 0;
    uint64_t totalKeyRequests = 0;
    uint64_t unknownKeyResponses = 0;
    uint64_t disallowedKeys = 0;
    uint64_t decryptionFailures = 0;
    RequestStats retries;
    RequestStats successesAsync;
    RequestStats successesSync;
    RequestStats failuresSync;
    RequestStats failuresAsync;
    RequestStats failuresTimeout;
    RequestStats holdingQueueWait;
    RequestStats dbReadWait;

    bool empty() const;
    // The JSON text of the record.
    std::string toString() const;
};

} // namespace encryption
