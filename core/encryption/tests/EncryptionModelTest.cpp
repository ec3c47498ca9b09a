// The key model's answers arrive on the task scheduler: a handler that throws
// must not leave an error nobody collects (pplx ends the program over one).
#include "core/encryption/EncryptionModel.h"
#include "core/encryption/ErrorCodes.h"

#include "core/model/EncryptionKey.h"
#include "core/store/IDataWarehouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace {

using KeyPtr = model::EncryptionModel::KeyPtr;

struct Answer {
    KeyPtr key;
    teliq::Result result;
};

Answer ask(model::EncryptionModel& keys, const std::string& uri)
{
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    keys.getToken(uri, [promise](const KeyPtr& key, const teliq::Result& result) {
        promise->set_value({key, result});
    });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

TEST(EncryptionModel, HandlersThatThrowAreContainedAndLaterAnswersStillArrive)
{
    // No store: keys live in memory only, and a key not held fails.
    auto keys = std::make_shared<model::EncryptionModel>(teliq::handle<IDataWarehouse>(), nullptr);
    auto key = std::make_shared<model::EncryptionKey>("{\"k\":1}", "kms://key/1", 0);
    keys->storeToken("kms://key/1", key);

    for (const auto* uri : {"kms://key/1", "kms://key/404"}) {
        auto thrown = std::make_shared<std::promise<void>>();
        auto done = thrown->get_future();
        keys->getToken(uri, [thrown](const KeyPtr&, const teliq::Result&) {
            thrown->set_value();
            throw std::runtime_error("listener failed");
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << uri;
    }

    const auto held = ask(*keys, "kms://key/1");
    EXPECT_EQ(held.key, key);
    EXPECT_FALSE(held.result.errorHappened());
    const auto missing = ask(*keys, "kms://key/404");
    EXPECT_EQ(missing.key, nullptr);
    EXPECT_TRUE(missing.result.errorHappened());
    EXPECT_EQ(missing.result.errorCode, encryption::error_codes::key_not_cached);
}

} // namespace
