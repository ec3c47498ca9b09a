#include "core/people/PresenceBatcher.h"

#include "core/model/IContactService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <limits>

PresenceBatcher::PresenceBatcher(teliq::handle<ICoreFramework> framework, std::shared_ptr<model::PresenceModel> model,
    std::shared_ptr<transport::IPresenceAdapter> adapter)
    : mFramework(std::move(framework))
    , mModel(std::move(model))
    , mAdapter(std::move(adapter))
    , mTelemetry(mFramework.get_shared()->getTelemetryService())
{
}

void PresenceBatcher::startWatchingTimer(const ContactsProvider& provider)
{
    auto timers = mFramework.get_shared()->getTimerManager();
    std::weak_ptr<PresenceBatcher> weak = weak_from_this();
    std::lock_guard lock(mTimerMutex);
    mWatchingTimer.reset();
    const int64_t now = TimeUtils::getNowUTC();
    const uint64_t delay = now - mLastWatchingTimerStart <= kWatchingDebounceMs ? kWatchingDebounceMs : 0;
    mWatchingTimer = timers->createTimer(delay, 0, [weak, provider] {
        if (auto self = weak.lock())
            self->refresh(provider);
    });
    mLastWatchingTimerStart = now;
}

void PresenceBatcher::refresh(const ContactsProvider& provider)
{
    mModel->createSubscriptionTimeouts(provider());
    startSubscription(provider);
    const auto stale = getContactsNeedingUpdates(provider);
    if (!stale.empty())
        getPresences(stale);
}

void PresenceBatcher::startSubscription(const ContactsProvider& provider)
{
    {
        std::lock_guard lock(mTimerMutex);
        mSubscriptionTimer.reset();
    }
    int64_t smallest = std::numeric_limits<int64_t>::max();
    for (const auto& id : provider()) {
        const int64_t expiry = mModel->getSubscriptionExpiryTime(id);
        const int64_t now = TimeUtils::getNowUTC();
        if (expiry > now)
            smallest = std::min(smallest, expiry - now);
    }
    if (smallest == std::numeric_limits<int64_t>::max())
        return;
    startSubscriptionTimer(provider, static_cast<uint64_t>(smallest));
}

void PresenceBatcher::startSubscriptionTimer(const ContactsProvider& provider, uint64_t delayMs)
{
    auto timers = mFramework.get_shared()->getTimerManager();
    std::weak_ptr<PresenceBatcher> weak = weak_from_this();
    std::lock_guard lock(mTimerMutex);
    mSubscriptionTimer = timers->createTimer(delayMs, 0, [weak, provider] {
        auto self = weak.lock();
        if (!self)
            return;
        TELIQ_LOG(Debug, "Presence re-subscription for " + std::to_string(provider().size()) + " contacts");
        self->subscribe(provider);
    });
}

void PresenceBatcher::subscribe(const ContactsProvider& provider)
{
    std::vector<teliq::guid> lapsed;
    for (const auto& id : provider()) {
        const int64_t expiry = mModel->getSubscriptionExpiryTime(id);
        const int64_t now = TimeUtils::getNowUTC();
        const auto self = mFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
        if (id != self && expiry <= now)
            lapsed.push_back(id);
    }
    if (lapsed.empty())
        return;
    if (lapsed.size() > kBatchSize) {
        sendBatchTelemetry("presenceSubscriptionBatchExceeded", lapsed.size());
        TELIQ_LOG(Debug,
            "Presence subscriptions requested for " + std::to_string(lapsed.size())
                + " contacts - Limiting to first 50");
    }
    std::weak_ptr<PresenceBatcher> weak = weak_from_this();
    for (const auto& batch : batchContactsNeedingUpdates(lapsed, kBatchSize)) {
        if (batch.empty())
            continue;
        mAdapter->subscribe(
            batch, [weak, batch, provider](const std::vector<transport::AdapterPresence>& replies, bool failed) {
                if (auto self = weak.lock())
                    self->onSubscribed(batch, provider, replies, failed);
            });
    }
}

void PresenceBatcher::onSubscribed(const std::vector<teliq::guid>& batch, const ContactsProvider& provider,
    const std::vector<transport::AdapterPresence>& replies, bool failed)
{
    if (failed) {
        mModel->setUnknownPresenceOnError(batch);
        TELIQ_LOG(Error, "Failed to subscribe");
        // The failed contacts have no subscription left to time a renewal by:
        // try again later, waiting longer after each failed round.
        int rounds;
        {
            std::lock_guard lock(mTimerMutex);
            rounds = ++mFailedSubscriptionRounds;
        }
        int64_t delay = kSubscriptionMarginMs;
        for (int i = 1; i < rounds && delay < kMaxSubscriptionBackOffMs; ++i)
            delay *= 2;
        startSubscriptionTimer(provider, static_cast<uint64_t>(std::min(delay, kMaxSubscriptionBackOffMs)));
        return;
    }
    {
        std::lock_guard lock(mTimerMutex);
        mFailedSubscriptionRounds = 0;
    }
    for (const auto& reply : replies) {
        const std::string id = reply.contactId.toTeliqString();
        TELIQ_LOG(Debug, "Successful presence subscription for " + id.substr(id.size() - 5));
        if (!reply.contactId.isNull())
            mModel->setSubscriptionExpiryTime(reply.contactId, TimeUtils::getNowUTC() + reply.subscriptionTtl);
    }
    startSubscription(provider);
}

bool PresenceBatcher::hasSubscriptionTimer()
{
    std::lock_guard lock(mTimerMutex);
    return mSubscriptionTimer != nullptr;
}

std::vector<teliq::guid> PresenceBatcher::getContactsNeedingUpdates(const ContactsProvider& provider)
{
    std::vector<teliq::guid> result;
    for (const auto& id : provider()) {
        const int64_t refresh = mModel->getRefreshTime(id);
        const int64_t expiry = mModel->getSubscriptionExpiryTime(id);
        const int64_t now = TimeUtils::getNowUTC();
        if ((refresh == 0 || refresh < now) && now + kSubscriptionMarginMs >= expiry)
            result.push_back(id);
    }
    return result;
}

std::vector<std::vector<teliq::guid>> PresenceBatcher::batchContactsNeedingUpdates(
    const std::vector<teliq::guid>& contacts, size_t batchSize)
{
    std::vector<std::vector<teliq::guid>> batches;
    size_t start = 0;
    while (contacts.size() - start > batchSize) {
        batches.emplace_back(contacts.begin() + start, contacts.begin() + start + batchSize);
        start += batchSize;
    }
    batches.emplace_back(contacts.begin() + start, contacts.end());
    return batches;
}

void PresenceBatcher::sendBatchTelemetry(const std::string& key, size_t count)
{
    auto telemetry = mTelemetry.get_shared();
    auto node = telemetry->createEmptyNode();
    node->attachInteger(key, static_cast<int>(count));
    telemetry->sendEvent(node, "Presence", model::NONE, false, true, true, false);
}

void PresenceBatcher::getPresences(const std::vector<teliq::guid>& contacts)
{
    if (contacts.size() > kBatchSize) {
        sendBatchTelemetry("presenceFetchBatchExceeded", contacts.size());
        TELIQ_LOG(Debug,
            "Presence requested for " + std::to_string(contacts.size()) + " contacts - Requesting in batches of 50");
    }
    std::weak_ptr<PresenceBatcher> weak = weak_from_this();
    for (const auto& batch : batchContactsNeedingUpdates(contacts, kBatchSize)) {
        if (batch.empty())
            continue;
        ++mFetchesInFlight;
        mAdapter->getPresences(
            batch, [weak, batch](const std::vector<transport::AdapterPresence>& replies, bool failed) {
                if (auto self = weak.lock()) {
                    --self->mFetchesInFlight;
                    self->onPresences(batch, replies, failed);
                }
            });
    }
}

void PresenceBatcher::onPresences(
    const std::vector<teliq::guid>& batch, const std::vector<transport::AdapterPresence>& replies, bool failed)
{
    if (failed) {
        mModel->setUnknownPresenceOnError(batch);
        TELIQ_LOG(Error, "Failed to get presence");
        return;
    }
    const int64_t now = TimeUtils::getNowUTC();
    std::vector<std::shared_ptr<model::Presence>> presences;
    presences.reserve(replies.size());
    for (const auto& reply : replies) {
        auto presence = std::make_shared<model::Presence>();
        presence->contactId = reply.contactId;
        presence->lastActiveTime = reply.lastActiveTime;
        presence->statusTime = reply.statusTime;
        presence->expiresTime = reply.expiresTime;
        presence->state = reply.state >= transport::Pending && reply.state <= transport::OutOfOffice
            ? static_cast<model::PresenceState>(reply.state)
            : model::Unknown;
        const int64_t elapsed = now - reply.lastActiveTime;
        presence->daysSinceLastActive = static_cast<int32_t>(elapsed / 86400000);
        presence->hoursSinceLastActive = elapsed / 3600000;
        presence->minutesSinceLastActive = elapsed / 60000;
        presences.push_back(std::move(presence));
    }
    mModel->updatePresences(presences);
}
