// Support of the framework's tests: one temporary HOME with its XDG folders
// for the whole program (set before any thread starts), the logger writing
// its files there, a log capture, a recording listener and bounded waits.
#pragma once

#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/framework/CoreFramework.h"
#include "core/framework/CoreFrameworkCallbacks.h"
#include "core/framework/ServiceSettings.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RootLogger.h"
#include "localcloud/cpp/LocalCloud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fwtest {

constexpr auto kWait = std::chrono::seconds(60);

// The program's temporary home: HOME, XDG_DATA_HOME and XDG_STATE_HOME.
struct Home {
    std::string root;
    std::string dataFolder() const { return root + "/data/Norvane Teliq"; }
    std::string logFolder() const { return root + "/state/TeliqMacDesktop"; }
    std::string productFolder() const { return root + "/NorvaneTeliq"; }
};
const Home& home();

// Waits (bounded) for a condition that other threads make true.
class Signal {
public:
    void notify()
    {
        std::lock_guard lock(mMutex);
        ++mCount;
        mCondition.notify_all();
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::unique_lock lock(mMutex);
        while (true) {
            const int seen = mCount;
            lock.unlock();
            if (done())
                return true;
            lock.lock();
            if (!mCondition.wait_until(lock, end, [&] { return mCount != seen; })) {
                lock.unlock();
                return done();
            }
        }
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    int mCount = 0;
};

class LogCapture : public teliq::Logger {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        {
            std::lock_guard lock(mMutex);
            mLines.push_back(components.level + " " + components.message);
        }
        mSignal.notify();
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    int count(const std::string& text)
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool waitFor(const std::string& text, int times = 1)
    {
        return mSignal.waitFor([&] { return count(text) >= times; });
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
    Signal mSignal;
};

struct ScopedLogCapture {
    ScopedLogCapture() { teliq::RootLogger::sharedInstance()->registerLogger(capture); }
    ~ScopedLogCapture() { teliq::RootLogger::sharedInstance()->unregisterLogger(capture); }
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
};

// Records every notification it is interested in.
class Listener : public callbacks::CoreFramework {
public:
    void onFeatureFlagsUpdated() override { add("featureFlags"); }
    void onHalcynStateChanged(HalcynState state) override { add("halcyn:" + std::to_string(state)); }
    void onRefreshTokenExpired() override { add("refreshTokenExpired"); }
    void onCoreFrameworkInitialisationFailed() override { add("initialisationFailed"); }
    void onApplicationStartupFailed() override { add("startupFailed"); }
    void onApplicationStartupCompleted() override { add("startupCompleted"); }
    void onDataWarehouseInitialized() override { add("dataWarehouseInitialized"); }
    void onCrossLaunching() override { add("crossLaunching"); }
    void onCertPinningFailed() override { add("certPinningFailed"); }
    void onEmailVerificationSuccesful(bool, bool, const network::FennoxResponse&) override { add("verified"); }
    void onEmailVerificationFailed(EmailVerificationFailedReason, bool, const network::FennoxResponse&) override
    {
        add("verified");
    }

    void add(const std::string& what)
    {
        {
            std::lock_guard lock(mMutex);
            mEvents.push_back(what);
        }
        mSignal.notify();
    }
    int count(const std::string& what)
    {
        std::lock_guard lock(mMutex);
        int n = 0;
        for (const auto& event : mEvents)
            n += event == what;
        return n;
    }
    bool waitFor(const std::string& what, int times = 1)
    {
        return mSignal.waitFor([&] { return count(what) >= times; });
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEvents;
    Signal mSignal;
};

// One result of a callback, waited for with a deadline; counts the calls.
template <typename T> class Outcome {
public:
    void set(T value)
    {
        {
            std::lock_guard lock(mMutex);
            mValues.push_back(value);
        }
        mSignal.notify();
    }
    bool wait()
    {
        return mSignal.waitFor([&] {
            std::lock_guard lock(mMutex);
            return !mValues.empty();
        });
    }
    T value()
    {
        std::lock_guard lock(mMutex);
        return mValues.empty() ? T{} : mValues.front();
    }
    size_t count()
    {
        std::lock_guard lock(mMutex);
        return mValues.size();
    }

private:
    std::mutex mMutex;
    std::vector<T> mValues;
    Signal mSignal;
};

// The stand-in's settings for the client.
ServiceSettings cloudSettings();

// A framework pointed at the stand-in, started; nullptr when init failed.
std::shared_ptr<CoreFramework> startFramework(const std::shared_ptr<CoreFramework>& framework);

// Signs the user in with the code from the sign-in page; the login's result.
int signIn(const std::shared_ptr<CoreFramework>& framework, const std::string& email);

std::string readFile(const std::string& path);

// Waits (bounded) until the writes queued on the user database so far are on
// disk: a write queued behind them answers then. Exit stops the store's
// queue and a stored sign-in reopens the database, so a test that signs in
// again from what the last sign-in stored waits for this first.
bool waitForStoredWrites(const std::shared_ptr<CoreFramework>& framework);

} // namespace fwtest
