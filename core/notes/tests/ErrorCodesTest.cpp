// The key-service failure codes and their texts, as the log lines show them.
#include "core/encryption/ErrorCodes.h"

#include <gtest/gtest.h>

TEST(KeyServiceErrorCodes, EveryCodeHasItsTextAndOthersAreUnknown)
{
    const std::vector<std::pair<int, std::string>> table = {
        {39001, "failed_to_retrieve_unbound_key"},
        {39002, "invalid_unbound_key"},
        {39003, "ephemeral_queue_failure"},
        {39004, "unable_to_create_kms_request"},
        {39005, "invalid_kms_response"},
        {39006, "invalid_input"},
        {39007, "cancelled_halcyn_disconnected"},
        {39008, "async_kms_not_found"},
        {39009, "async_kms_dissallowed"},
        {39010, "async_kms_error"},
        {39011, "ephemeral_key_expired"},
        {39012, "halcyn_disconnected"},
        {39013, "no_more_retries"},
        {39014, "invalid_kms_public_key"},
        {39015, "key_retrieval_timeout"},
        {39016, "key_not_cached"},
        {39017, "unable_to_create_encrypter"},
        {39018, "key_disallowed"},
        {39000, "unknown: 39000"},
        {39019, "unknown: 39019"},
        {0, "unknown: 0"},
        {-39006, "unknown: -39006"},
    };
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(encryption::error_codes::toString(code), text);
    }
    EXPECT_EQ(encryption::error_codes::invalid_input, 39006);
}
