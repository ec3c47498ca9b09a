// Keeps the presence of watched contacts up to date at a bounded cost:
// fetches only stale, unsubscribed contacts, subscribes watched contacts and
// renews each subscription when it lapses, at most 50 contacts a request.
// Its two timers and the last arming time are guarded by mTimerMutex, so no
// timer is replaced from two threads at once.
#pragma once

#include "core/people/IPresenceAdapter.h"
#include "core/people/PresenceModel.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/TimerManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PresenceBatcher : public std::enable_shared_from_this<PresenceBatcher> {
public:
    using ContactsProvider = std::function<std::vector<teliq::guid>()>;

    static constexpr size_t kBatchSize = 50;
    static constexpr int64_t kSubscriptionMarginMs = 28000;
    static constexpr int64_t kWatchingDebounceMs = 2000;
    // Re-subscription after failed rounds: doubling from the margin up to this.
    static constexpr int64_t kMaxSubscriptionBackOffMs = 600000;

    PresenceBatcher(teliq::handle<ICoreFramework> framework, std::shared_ptr<model::PresenceModel> model,
        std::shared_ptr<transport::IPresenceAdapter> adapter);
    virtual ~PresenceBatcher() = default;

    void startWatchingTimer(const ContactsProvider& provider);
    // The refresh sequence: new entries, the subscription timer, then the fetch of stale contacts.
    void refresh(const ContactsProvider& provider);
    void startSubscription(const ContactsProvider& provider);
    void startSubscriptionTimer(const ContactsProvider& provider, uint64_t delayMs);
    void subscribe(const ContactsProvider& provider);
    std::vector<teliq::guid> getContactsNeedingUpdates(const ContactsProvider& provider);
    void getPresences(const std::vector<teliq::guid>& contacts);
    // Whether a re-subscription is scheduled (diagnostics).
    bool hasSubscriptionTimer();
    // Whether fetched batches are still to come. A batch's completion counts
    // itself done before it stores its presences, so the last one sees false.
    bool isFetching() const { return mFetchesInFlight.load() > 0; }
    static std::vector<std::vector<teliq::guid>> batchContactsNeedingUpdates(
        const std::vector<teliq::guid>& contacts, size_t batchSize);

private:
    void onPresences(
        const std::vector<teliq::guid>& batch, const std::vector<transport::AdapterPresence>& replies, bool failed);
    void onSubscribed(const std::vector<teliq::guid>& batch, const ContactsProvider& provider,
        const std::vector<transport::AdapterPresence>& replies, bool failed);
    void sendBatchTelemetry(const std::string& key, size_t count);

    teliq::handle<ICoreFramework> mFramework;
    std::shared_ptr<model::PresenceModel> mModel;
    std::shared_ptr<transport::IPresenceAdapter> mAdapter;
    std::mutex mTimerMutex;
    std::unique_ptr<teliq::TimerImpl> mWatchingTimer;
    std::unique_ptr<teliq::TimerImpl> mSubscriptionTimer;
    int64_t mLastWatchingTimerStart = 0;
    int mFailedSubscriptionRounds = 0;
    std::atomic<int> mFetchesInFlight{0};
    teliq::handle<ITelemetryService> mTelemetry;
};
