#include "core/encryption/ErrorCodes.h"

namespace encryption {
namespace error_codes {

std::string toString(int code)
{
    static const char* const names[] = {"failed_to_retrieve_unbound_key", "invalid_unbound_key",
        "ephemeral_queue_failure", "unable_to_create_kms_request", "invalid_kms_response", "invalid_input",
        "cancelled_halcyn_disconnected", "async_kms_not_found", "async_kms_dissallowed", "async_kms_error",
        "ephemeral_key_expired", "halcyn_disconnected", "no_more_retries", "invalid_kms_public_key",
        "key_retrieval_timeout", "key_not_cached", "unable_to_create_encrypter", "key_disallowed"};
    if (code >= failed_to_retrieve_unbound_key && code <= key_disallowed)
        return names[code - failed_to_retrieve_unbound_key];
    return "unknown: " + std::to_string(code);
}

} // namespace error_codes
} // namespace encryption
