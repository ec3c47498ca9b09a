// Helpers of the encryption tests: content keys made the way the key service
// makes them, an assertion recorder and the runtime's log sink.
#pragma once

#include "core/encryption/EncryptionUtils.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/Base64.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/JsonUtils.h"
#include "core/runtime/tests/TestSupport.h"

#include <openssl/rand.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enctest {

// A 256-bit symmetric JWK and its key record, as the key service issues them:
// {"uri", "jwk": {"kty": "oct", "k"}, "createDate"}.
inline web::json::value keyServiceRecord(const std::string& uri)
{
    std::vector<unsigned char> secret(32);
    RAND_bytes(secret.data(), static_cast<int>(secret.size()));
    web::json::value jwk = web::json::value::object();
    jwk["kty"] = web::json::value::string("oct");
    jwk["k"] = web::json::value::string(base64URLEncode(secret));
    web::json::value record = web::json::value::object();
    record["uri"] = web::json::value::string(uri);
    record["jwk"] = jwk;
    record["createDate"] = web::json::value::string("2026-01-02T03:04:05.678Z");
    return record;
}

inline std::shared_ptr<model::EncryptionKey> makeKey(const std::string& uri = "kms://kms.example/keys/1")
{
    return encryption::EncryptionUtils::toEncryptionKey(keyServiceRecord(uri));
}

class AssertRecorder {
public:
    AssertRecorder()
        : mSaved(teliq::overrideable::g_teliqAssertFunc)
    {
        teliq::overrideable::g_teliqAssertFunc = [this](const std::string&, int32_t, const std::string&,
                                                     const std::string& expression, const std::string& message) {
            std::lock_guard<std::mutex> lock(mMutex);
            mExpressions.push_back(expression);
            mMessages.push_back(message);
        };
    }
    ~AssertRecorder() { teliq::overrideable::g_teliqAssertFunc = mSaved; }

    std::vector<std::string> expressions() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mExpressions;
    }
    bool has(const std::string& expression) const
    {
        for (const auto& e : expressions()) {
            if (e == expression)
                return true;
        }
        return false;
    }

private:
    std::function<void(const std::string&, int32_t, const std::string&, const std::string&, const std::string&)> mSaved;
    mutable std::mutex mMutex;
    std::vector<std::string> mExpressions;
    std::vector<std::string> mMessages;
};

// Log lines and assertions of one test.
struct Observed {
    teliq::test::RegisteredSink log;
    AssertRecorder asserts;

    bool logged(const std::string& text)
    {
        log.drain();
        return !log.sink->linesWith(text).empty();
    }
    size_t count(const std::string& text)
    {
        log.drain();
        return log.sink->linesWith(text).size();
    }
};

} // namespace enctest
