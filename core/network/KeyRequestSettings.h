// The key-management service's retry schedule of key requests and the name
// of its telemetry record; the key text and initialisation vector of the
// database key file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Entry k-1: the least time after the k-th sending of a key request before
// it is sent again or, after the last sending, given up.
extern const std::vector<std::chrono::milliseconds> KEY_REQUEST_RETRY_BACKOFF;
// Most sendings of one key request, the first included: the table's size.
extern const uint64_t MAX_REQUEST_RETRIES;
extern const std::string TELEMETRY_RECORD_NAME;

// Entry n of the schedule; past its end an assertion is reported and the
// last entry is used.
std::chrono::milliseconds getTimeoutForRetry(uint64_t n);

namespace encryption {
// The key text (standard Base64 of 36 bytes) of the database key file: an
// installation setting, never built into the program. Empty until
// loadEncryptionKey has run.
extern std::string encryptionKey;
extern const std::vector<uint8_t> initVector;

// Reads the key text from the installation's setting file at the path; when
// the file is missing, makes a new random key text and writes it there,
// readable by the user alone. Call once at start, before the database key is
// first made or read. False (and the key left empty) when neither works.
bool loadEncryptionKey(const std::string& settingPath);
} // namespace encryption
