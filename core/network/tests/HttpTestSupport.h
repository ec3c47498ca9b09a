// Test support of the HTTP client's tests: an authentication manager that
// takes its tokens from the local stand-in, and recorders of callbacks with
// bounded, event-driven waits.
#pragma once

#include "core/network/HttpRequestManager.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/MicroServices.h"
#include "core/network/RestResponse.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace network::test {

constexpr auto kWait = std::chrono::seconds(30);

class StandInAuthenticationManager : public IAuthenticationManager {
public:
    explicit StandInAuthenticationManager(localcloud::LocalCloud& cloud)
        : mCloud(cloud)
    {
        mUser = cloud.createUser("user" + std::to_string(++sUsers) + "@example.com").at("id").as_string();
        mToken = cloud.createToken(mUser).accessToken;
    }

    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        web::http::oauth2::experimental::oauth2_config config(
            "client", "secret", "https://127.0.0.1/authorize", "https://127.0.0.1/token", "https://127.0.0.1/redirect");
        config.set_bearer_auth(true);
        return config;
    }

    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return web::http::oauth2::experimental::oauth2_token(mToken);
    }

    void attemptToRefreshSharedToken(std::function<void(int)> callback) override
    {
        ++mRefreshes;
        const bool fail = mFailRefresh.load();
        pplx::create_task([this, callback, fail]() {
            if (!fail) {
                auto token = mCloud.createToken(mUser).accessToken;
                std::lock_guard<std::mutex> lock(mMutex);
                mToken = token;
            }
            callback(fail ? 1 : 0);
        });
    }

    std::string token()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mToken;
    }

    std::atomic<int> mRefreshes{0};
    std::atomic<bool> mFailRefresh{false};

private:
    static inline std::atomic<int> sUsers{0};
    localcloud::LocalCloud& mCloud;
    std::string mUser;
    std::mutex mMutex;
    std::string mToken;
};

// Collects the calls of one callback and waits for the final one.
template <typename Call> class Recorder {
public:
    void add(Call call, bool final)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(std::move(call));
        if (final)
            ++mFinals;
        mCondition.notify_all();
    }
    // Waits for the first final call; false after the deadline.
    bool waitFinal(std::chrono::seconds deadline = kWait)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, deadline, [this] { return mFinals > 0; });
    }
    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    int finals()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFinals;
    }
    Call last()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls.back();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<Call> mCalls;
    int mFinals = 0;
};

struct DownloadCall {
    int progress = 0;
    bool finished = false;
    std::vector<unsigned char> data;
    std::string cdnId;
    teliq::Result result;
};

struct UploadCall {
    int percent = 0;
    bool finished = false;
    teliq::Result result;
};

inline std::shared_ptr<Recorder<RestResponse>> restRecorder()
{
    return std::make_shared<Recorder<RestResponse>>();
}

inline RestCallback restCallback(const std::shared_ptr<Recorder<RestResponse>>& recorder)
{
    return [recorder](const RestResponse& response) { recorder->add(response, true); };
}

inline DownloadCallback downloadCallback(const std::shared_ptr<Recorder<DownloadCall>>& recorder)
{
    return [recorder](int progress, teliq::NamedBool<teliq::FinishedBoolTag> finished,
               const std::vector<unsigned char>& data, const std::string& cdnId, const teliq::Result& result) {
        recorder->add(DownloadCall{progress, finished, data, cdnId, result}, finished || result.isError);
    };
}

inline UploadCallback uploadCallback(const std::shared_ptr<Recorder<UploadCall>>& recorder)
{
    return [recorder](int percent, bool finished, const teliq::Result& result) {
        recorder->add(UploadCall{percent, finished, result}, finished);
    };
}

inline std::vector<unsigned char> pattern(size_t size, unsigned seed = 7)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

} // namespace network::test
