#include "core/conversation/MissingMessagesManager.h"

#include "core/model/Conversation.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationService.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>

namespace {

std::string rangeText(const VectorClock::ClockRange& range)
{
    return range.toString();
}

} // namespace

MissingMessagesScheduler::MissingMessagesScheduler(
    std::weak_ptr<ITimerManager> timers, Fetch fetch, uint32_t delaySeconds)
    : mTimers(std::move(timers))
    , mFetch(std::move(fetch))
    , mDelaySeconds(delaySeconds)
{
}

MissingMessagesScheduler::~MissingMessagesScheduler() = default;

bool MissingMessagesScheduler::scheduleMessageFetch(const teliq::guid& conversationId)
{
    std::lock_guard lock(mPendingMutex);
    if (std::find(mPending.begin(), mPending.end(), conversationId) != mPending.end())
        return false;
    mPending.push_back(conversationId);
    return true;
}

void MissingMessagesScheduler::startTimerIfNotRunning()
{
    bool anyPending = false;
    {
        std::lock_guard lock(mPendingMutex);
        anyPending = !mPending.empty();
    }
    std::unique_ptr<teliq::TimerImpl> replaced;
    {
        std::lock_guard lock(mFlagsMutex);
        if (!mEnabled || !mTimerMayStart || !anyPending)
            return;
        auto timers = mTimers.lock();
        if (!timers)
            return;
        std::weak_ptr<MissingMessagesScheduler> weak = weak_from_this();
        replaced = std::move(mTimer);
        mTimer = timers->createTimer(uint64_t(mDelaySeconds) * 1000, 0, [weak] {
            if (auto self = weak.lock())
                self->onTimer();
        });
        mTimerMayStart = false;
    }
}

bool MissingMessagesScheduler::isEnabled() const
{
    std::lock_guard lock(mFlagsMutex);
    return mEnabled;
}

std::unique_ptr<teliq::TimerImpl> MissingMessagesScheduler::takeTimerLocked()
{
    return std::move(mTimer);
}

void MissingMessagesScheduler::enable(bool on)
{
    std::unique_ptr<teliq::TimerImpl> stopped;
    {
        std::lock_guard lock(mFlagsMutex);
        if (on) {
            if (mEnabled)
                return;
            mEnabled = true;
            mTimerMayStart = true;
        } else {
            stopped = takeTimerLocked();
            mEnabled = false;
            mTimerMayStart = false;
        }
    }
    if (on)
        startTimerIfNotRunning();
}

void MissingMessagesScheduler::prune(const std::function<bool(const teliq::guid&)>& keep)
{
    // The test reaches the conversation service: it runs on a copy, outside the lock.
    const auto candidates = pending();
    std::vector<teliq::guid> dropped;
    for (const auto& id : candidates) {
        if (!keep(id))
            dropped.push_back(id);
    }
    if (dropped.empty())
        return;
    std::lock_guard lock(mPendingMutex);
    mPending.erase(
        std::remove_if(mPending.begin(), mPending.end(),
            [&](const teliq::guid& id) { return std::find(dropped.begin(), dropped.end(), id) != dropped.end(); }),
        mPending.end());
}

std::vector<teliq::guid> MissingMessagesScheduler::pending() const
{
    std::lock_guard lock(mPendingMutex);
    return mPending;
}

void MissingMessagesScheduler::onTimer()
{
    std::vector<teliq::guid> due;
    {
        std::lock_guard lock(mPendingMutex);
        due.swap(mPending);
    }
    std::unique_ptr<teliq::TimerImpl> fired;
    {
        std::lock_guard lock(mFlagsMutex);
        fired = takeTimerLocked();
        mTimerMayStart = true;
    }
    // The rooms are fetched with no lock held, so a listener may schedule again.
    for (const auto& id : due)
        mFetch(id);
}

MissingMessagesManagerImpl::MissingMessagesManagerImpl(
    teliq::handle<IConversationAdapter> adapter, teliq::handle<ICoreFramework> core)
    : mAdapter(std::move(adapter))
    , mCoreFramework(std::move(core))
{
}

MissingMessagesManagerImpl::~MissingMessagesManagerImpl() = default;

void MissingMessagesManagerImpl::init()
{
    auto core = mCoreFramework.get_shared();
    std::weak_ptr<MissingMessagesManagerImpl> weak = weak_from_this();
    mScheduler = std::make_shared<MissingMessagesScheduler>(
        core->getTimerManager(),
        [weak](const teliq::guid& id) {
            if (auto self = weak.lock())
                self->fetchConversation(id);
        },
        kDelaySeconds);
    auto service = core->getConversationService().get_shared();
    if (auto registry = std::dynamic_pointer_cast<NotificationHelper<IConversationServiceCallback>>(service))
        registry->registerCallback(std::static_pointer_cast<IConversationServiceCallback>(shared_from_this()));
    else
        TELIQ_LOG(Warn, "The conversation service takes no listeners; fetching follows no sync");
}

void MissingMessagesManagerImpl::fire(
    const std::function<void(const std::shared_ptr<MissingMessagesManagerCallback>&)>& action)
{
    fireNotification(action);
}

void MissingMessagesManagerImpl::getMissingActivities(const teliq::guid& conversationId)
{
    TELIQ_LOG(Debug, "Schedule fetching missing messages for conversation: " + conversationId.toTeliqString());
    const bool appended = mScheduler->scheduleMessageFetch(conversationId);
    mScheduler->startTimerIfNotRunning();
    if (appended && mScheduler->isEnabled())
        fire([&](const auto& listener) { listener->onScheduledFetchingMissingMessages(conversationId); });
}

void MissingMessagesManagerImpl::addListener(const std::shared_ptr<MissingMessagesManagerCallback>& listener)
{
    registerCallback(listener);
}

void MissingMessagesManagerImpl::enable(bool on)
{
    mScheduler->enable(on);
}

bool MissingMessagesManagerImpl::isEnabled() const
{
    return mScheduler->isEnabled();
}

bool MissingMessagesManagerImpl::missingRanges(
    const teliq::guid& conversationId, std::vector<VectorClock::ClockRange>& ranges)
{
    auto room = mCoreFramework.get_shared()->getConversationService().get_shared()->getConversation(conversationId);
    if (!room)
        return false;
    ranges = room->getMissingClocks();
    return true;
}

void MissingMessagesManagerImpl::fetchConversation(const teliq::guid& conversationId)
{
    std::vector<VectorClock::ClockRange> ranges;
    if (!missingRanges(conversationId, ranges))
        return;
    if (ranges.empty()) {
        fire([&](const auto& listener) {
            listener->onFetchingMissingMessagesStatusChanged(conversationId, MissingMessagesManagerCallback::Stopped);
        });
        return;
    }
    auto adapter = mAdapter.get_shared();
    std::weak_ptr<MissingMessagesManagerImpl> weak = weak_from_this();
    for (const auto& range : ranges) {
        TELIQ_LOG(Debug,
            "Fetching missing messages for conversation: " + conversationId.toTeliqString()
                + ", missing messages: " + rangeText(range));
        adapter->getMissingActivities(conversationId, range,
            [weak, conversationId](const std::vector<transport::AdapterMissingActivity>& activities, bool isSuccess) {
                auto self = weak.lock();
                if (!self)
                    return;
                TELIQ_LOG(Debug,
                    "Fetching missing messages for conversation: " + conversationId.toTeliqString()
                        + " compleated. isSuccess :" + (isSuccess ? "true" : "false"));
                self->fire([&](const auto& listener) {
                    listener->onFetchingMissingMessagesStatusChanged(
                        conversationId, MissingMessagesManagerCallback::Stopped);
                });
                self->fire([&](const auto& listener) {
                    listener->onFetchedMissingActivities(conversationId, activities, isSuccess);
                });
            });
    }
}

void MissingMessagesManagerImpl::onSyncingStatusChanged(bool isSyncing)
{
    if (isSyncing) {
        mScheduler->enable(false);
    } else {
        mScheduler->prune([this](const teliq::guid& id) {
            std::vector<VectorClock::ClockRange> ranges;
            return missingRanges(id, ranges) && !ranges.empty();
        });
        mScheduler->enable(true);
    }
    const bool enabled = mScheduler->isEnabled();
    for (const auto& id : mScheduler->pending()) {
        std::vector<VectorClock::ClockRange> ranges;
        if (!missingRanges(id, ranges) || ranges.empty())
            continue;
        const auto state = enabled ? MissingMessagesManagerCallback::Started : MissingMessagesManagerCallback::Stopped;
        fire([&](const auto& listener) { listener->onFetchingMissingMessagesStatusChanged(id, state); });
    }
}

std::shared_ptr<MissingMessagesManager> MissingMessagesManager::createInstance(
    teliq::handle<IConversationAdapter> adapter, teliq::handle<ICoreFramework> core)
{
    std::shared_ptr<MissingMessagesManager> manager(new MissingMessagesManager());
    manager->mImpl = std::make_shared<MissingMessagesManagerImpl>(std::move(adapter), std::move(core));
    manager->mImpl->init();
    return manager;
}

void MissingMessagesManager::getMissingActivities(const teliq::guid& conversationId)
{
    mImpl->getMissingActivities(conversationId);
}

void MissingMessagesManager::addListener(const std::shared_ptr<MissingMessagesManagerCallback>& listener)
{
    mImpl->addListener(listener);
}

void MissingMessagesManager::enable(bool on)
{
    mImpl->enable(on);
}

bool MissingMessagesManager::enable() const
{
    return mImpl->isEnabled();
}
