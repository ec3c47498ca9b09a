// The key-service error codes carried as the error code of a teliq::Result.
#pragma once

#include <cstdint>
#include <string>

namespace encryption {
namespace error_codes {

enum : int32_t {
    failed_to_retrieve_unbound_key = 39001,
    invalid_unbound_key = 39002,
    ephemeral_queue_failure = 39003,
    unable_to_create_kms_request = 39004,
    invalid_kms_response = 39005,
    invalid_input = 39006,
    cancelled_halcyn_disconnected = 39007,
    async_kms_not_found = 39008,
    async_kms_dissallowed = 39009,
    async_kms_error = 39010,
    ephemeral_key_expired = 39011,
    halcyn_disconnected = 39012,
    no_more_retries = 39013,
    invalid_kms_public_key = 39014,
    key_retrieval_timeout = 39015,
    key_not_cached = 39016,
    unable_to_create_encrypter = 39017,
    key_disallowed = 39018,
};

// The code's name; "unknown: " and the number for any other code.
std::string toString(int code);

} // namespace error_codes
} // namespace encryption
