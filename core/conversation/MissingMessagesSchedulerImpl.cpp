#include "core/conversation/MissingMessagesSchedulerImpl.h"

#include "core/runtime/ICoreFramework.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>

MissingMessagesSchedulerImpl::MissingMessagesSchedulerImpl(const teliq::handle<ICoreFramework>& core, Fetch fetch)
    : mFetch(std::move(fetch))
    , mTimerManager(core.get_shared()->getTimerManager())
{
}

MissingMessagesSchedulerImpl::~MissingMessagesSchedulerImpl()
{
    std::unique_ptr<teliq::TimerImpl> cancelled;
    std::lock_guard lock(mStateMutex);
    cancelled = takeTimerLocked();
}

std::unique_ptr<teliq::TimerImpl> MissingMessagesSchedulerImpl::takeTimerLocked()
{
    return std::move(mTimer);
}

bool MissingMessagesSchedulerImpl::scheduleMessageFetch(const teliq::guid& conversationId)
{
    bool added = false;
    {
        std::lock_guard lock(mQueueMutex);
        if (std::find(mQueue.begin(), mQueue.end(), conversationId) == mQueue.end()) {
            mQueue.push_back(conversationId);
            added = true;
        }
    }
    std::lock_guard lock(mStateMutex);
    startTimerIfNotRunning();
    return added;
}

void MissingMessagesSchedulerImpl::startTimerIfNotRunning()
{
    if (!mEnabled || !mTimerIdle || !mTimerManager)
        return;
    {
        std::lock_guard lock(mQueueMutex);
        if (mQueue.empty())
            return;
    }
    std::weak_ptr<MissingMessagesSchedulerImpl> weak = weak_from_this();
    mTimer = mTimerManager->createOneShotTimer(mDelaySeconds * 1000, [weak] {
        if (auto self = weak.lock())
            self->onTimer();
    });
    mTimerIdle = false;
}

void MissingMessagesSchedulerImpl::onTimer()
{
    std::lock_guard lock(mQueueMutex);
    for (const auto& id : mQueue)
        mFetch(id);
    mQueue.clear();
    // Not under the state mutex: no path takes it while holding the queue mutex.
    mTimerIdle = true;
}

void MissingMessagesSchedulerImpl::enable(bool on)
{
    std::unique_ptr<teliq::TimerImpl> cancelled;
    std::lock_guard lock(mStateMutex);
    if (on) {
        if (mEnabled)
            return;
        mEnabled = true;
        mTimerIdle = true;
        startTimerIfNotRunning();
        return;
    }
    cancelled = takeTimerLocked();
    mEnabled = false;
    mTimerIdle = false;
}

bool MissingMessagesSchedulerImpl::isEnabled() const
{
    std::lock_guard lock(mStateMutex);
    return mEnabled;
}

void MissingMessagesSchedulerImpl::removeScheduledIf(const std::function<bool(const teliq::guid&)>& predicate)
{
    std::lock_guard lock(mQueueMutex);
    mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), predicate), mQueue.end());
}

std::vector<teliq::guid> MissingMessagesSchedulerImpl::getScheduledConversations() const
{
    std::lock_guard lock(mQueueMutex);
    return mQueue;
}
