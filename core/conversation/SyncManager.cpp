#include "core/conversation/SyncManager.h"

#include "core/constants/TransferTelemetry.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/conversation/SyncTelemetryReporter.h"
#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/ITeamService.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>
#include <set>

namespace {

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

std::string argsText(NetworkEventArgs args)
{
    using namespace NetworkEventArgsFlags;
    static const std::pair<NetworkEventArgs, const char*> names[] = {{ConversationBuffered, "ConversationBuffered"},
        {VantorBuffered, "VantorBuffered"}, {CalendarBuffered, "CalendarBuffered"}, {NotBuffered, "NotBuffered"},
        {NotBufferedForceSync, "NotBufferedForceSync"}, {Maintenance, "Maintenance"}, {None, "None"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (args & bit)
            text += std::string(name) + " ";
    }
    return text;
}

template <class T> std::shared_ptr<T> lockSoftly(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

} // namespace

// The per-room completion of one main sync, shared by its page completions
// and its no-progress timer. Every field is guarded by the mutex: the count
// and the wake-up (the completion that ends the run) share it.
struct SyncManager::IndividualSyncRun {
    std::mutex mutex;
    uint64_t outstanding = 0;
    // Pages completed since the no-progress timer last looked.
    uint64_t progress = 0;
    std::deque<ConversationSyncingSnippet> waiting;
    size_t inFlight = 0;
    bool finished = false;
    std::unique_ptr<teliq::TimerImpl> timer;

    std::vector<ConversationSyncingSnippet> selected;
    std::string since;
    int64_t newMark = 0;
    bool isPeriodic = false;
    Reporter reporter;
};

SyncManager::SyncManager(teliq::handle<ICoreFramework> core, teliq::handle<ConversationServiceFactory> factory)
    : mCoreFramework(std::move(core))
    , mConversationServiceFactory(std::move(factory))
{
}

SyncManager::~SyncManager()
{
    {
        std::lock_guard lock(mBackFillMutex);
        mBackFillManager.reset();
    }
    std::unique_ptr<teliq::TimerImpl> timer;
    std::lock_guard lock(mTimerMutex);
    timer = std::move(mPeriodicSyncTimer);
}

void SyncManager::init()
{
    mTeamService = mCoreFramework.get_shared()->getTeamService();
    auto factory = mConversationServiceFactory.get_shared();
    mRoomLifecycleManager = factory->getRoomLifecycleManager();
    mConversationService = factory->getConversationServiceBase();
    mConversationMessageManager = factory->getConversationMessageManager();
    mMessageFlagsManager = factory->getMessageFlagsManager();
    mConversationAdapter = factory->getConversationAdapterHandle();
    mConversationModel = factory->getConversationModelHandle();
}

std::shared_ptr<ConversationServiceBase> SyncManager::service()
{
    return mConversationService.get_shared();
}

std::shared_ptr<IConversationsManager> SyncManager::conversationsManager()
{
    return mConversationServiceFactory.get_shared()->getConversationsManager().get_shared();
}

std::shared_ptr<Sync::BackFillManager> SyncManager::backFillManager()
{
    std::lock_guard lock(mBackFillMutex);
    return mBackFillManager;
}

void SyncManager::applicationEvent(int32_t event)
{
    mCoreFramework.get_shared()->onApplicationEventHappened(static_cast<ApplicationEvent>(event));
}

void SyncManager::onNetworkEvent(NetworkEvent event, NetworkEventArgs args)
{
    using namespace NetworkEventArgsFlags;
    switch (event) {
    case NetworkLost:
    case NetworkRestored:
        mSyncsSinceConnectionChange = 0;
        break;
    case HalcynConnectionLost:
        mSyncsSinceConnectionChange = 0;
        mEventChannelConnected = false;
        mEventChannelLostDuringSync = true;
        mInSyncWithBackend = false;
        if (auto backFill = backFillManager()) {
            backFill->setStartFlag(false);
            backFill->destroyRetryTimer();
        }
        break;
    case HalcynConnectionRestored: {
        mEventChannelConnected = true;
        mSyncsSinceConnectionChange = 0;
        const int64_t mark = mConversationModel.get_shared()->getConversationHighWaterMark();
        if (mark == 0 || !mFirstSyncCompleted) {
            syncConversations(NotBuffered, false);
        } else if (args & NotBufferedForceSync) {
            TELIQ_LOG(Debug, "Kicking off forced catch up query.");
            syncConversations(args, false);
        } else if (args & ConversationBuffered) {
            if (!(args & VantorBuffered)) {
                TELIQ_LOG(Debug, "Vantor is not buffered, catching up on Vantor.");
                syncVantor();
            }
        } else {
            TELIQ_LOG(Debug, "Conversations are not buffered, kicking off catch up query.");
            syncConversations(args, false);
        }
        if (auto backFill = backFillManager()) {
            backFill->setStartFlag(true);
            backFill->startBackFills();
            backFill->startRetryTimer();
        }
        break;
    }
    default:
        break;
    }
}

void SyncManager::onPowerEvent(PowerEvent event)
{
    mPowerEventDuringSync = true;
    if (event == PowerWillSleep) {
        std::unique_ptr<teliq::TimerImpl> timer;
        std::lock_guard lock(mTimerMutex);
        timer = std::move(mPeriodicSyncTimer);
    }
}

bool SyncManager::isInSyncWithTeliqBackend()
{
    return mInSyncWithBackend;
}

SyncStatus SyncManager::getSyncStatus() const
{
    SyncStatus status;
    if (mIsSyncingCounter != 0)
        status.state = SyncStatus::Syncing;
    else
        status.state = mInSyncWithBackend ? SyncStatus::InSync : SyncStatus::NotInSync;
    status.lastSyncTime = mLastSyncTime;
    return status;
}

void SyncManager::deinit()
{
    stopSyncTimer();
}

void SyncManager::notifyOnSyncingStatusChanged(bool isSyncing, bool isPeriodic)
{
    int32_t counter = 0;
    {
        std::lock_guard lock(mSyncStateMutex);
        const int32_t before = mIsSyncingCounter;
        TELIQ_LOG(Debug,
            "Syncing status has changed to: " + std::string(isSyncing ? "1" : "0") + ", isSyncing counter is "
                + std::to_string(before) + ", is periodic: " + (isPeriodic ? "1" : "0"));
        if (isSyncing)
            ++mIsSyncingCounter;
        else if (before != 0)
            --mIsSyncingCounter;
        counter = mIsSyncingCounter;
    }
    // The listeners run without the sync lock: one may ask for the status or start a cycle.
    if (counter == 0 || !isPeriodic) {
        if (auto notifier = lockSoftly(mConversationService))
            notifier->notifyListeners([&](const auto& listener) { listener->onSyncingStatusChanged(counter != 0); });
    }
    if (counter != 0)
        return;
    mFirstSyncCompleted = true;
    startSyncTimer();
    if ((mEventChannelLostDuringSync || mPowerEventDuringSync) && mEventChannelConnected) {
        TELIQ_LOG(Info,
            "Syncing finished but halcyn connection was lost in the meantime or power event happened. As a result we "
            "kick off syncing again.");
        syncConversations(NetworkEventArgsFlags::NotBufferedForceSync, false);
    }
}

void SyncManager::startSyncTimer()
{
    TELIQ_LOG(Debug, "Starting sync timer");
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    if (!timers)
        return;
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard lock(mTimerMutex);
    if (mPeriodicSyncTimer && timers->exists(mPeriodicSyncTimer->id()))
        return;
    const int32_t offset = teliq::overrideable::g_randFunc(1, mSyncIntervalMs / 2, true);
    const int32_t period = mSyncIntervalMs + offset;
    TELIQ_LOG(Debug, "Priodiuc sync timer: " + std::to_string(period));
    std::weak_ptr<SyncManager> weak = weak_from_this();
    replaced = std::move(mPeriodicSyncTimer);
    mPeriodicSyncTimer = timers->createTimer(uint64_t(period), uint64_t(period), [weak] {
        if (auto self = weak.lock())
            self->onPeriodicTimer();
    });
}

void SyncManager::onPeriodicTimer()
{
    const int32_t syncs = mSyncsSinceConnectionChange;
    TELIQ_LOG(Debug, "Kick off conversation syncing based on timer.");
    syncConversations(NetworkEventArgsFlags::NotBuffered, syncs != 0);
}

void SyncManager::stopSyncTimer()
{
    TELIQ_LOG(Debug, "Stopping sync timer");
    std::unique_ptr<teliq::TimerImpl> stopped;
    std::lock_guard lock(mTimerMutex);
    stopped = std::move(mPeriodicSyncTimer);
}

void SyncManager::restartSyncTimer()
{
    TELIQ_LOG(Debug, "Restarting sync timer");
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    {
        std::lock_guard lock(mTimerMutex);
        if (!timers || !mPeriodicSyncTimer || !timers->exists(mPeriodicSyncTimer->id()))
            return;
    }
    stopSyncTimer();
    startSyncTimer();
    std::lock_guard lock(mTimerMutex);
    TELIQ_ASSERT_MSG(mPeriodicSyncTimer, "mPeriodicSyncTimer");
}

void SyncManager::syncConversations(NetworkEventArgs args, bool isPeriodic)
{
    int32_t counter = 0;
    {
        std::lock_guard lock(mSyncStateMutex);
        if (mIsSyncingCounter != 0 && !(args & NetworkEventArgsFlags::NotBufferedForceSync)) {
            TELIQ_LOG(Info, "Already syncing, ignore subsequent syncing request.");
            return;
        }
        // Admission and count are one step, so two requests cannot both pass an idle test.
        TELIQ_LOG(Debug,
            "Syncing status has changed to: 1, isSyncing counter is " + std::to_string(mIsSyncingCounter.load())
                + ", is periodic: " + (isPeriodic ? "1" : "0"));
        counter = ++mIsSyncingCounter;
    }
    if (!isPeriodic) {
        if (auto notifier = lockSoftly(mConversationService))
            notifier->notifyListeners([&](const auto& listener) { listener->onSyncingStatusChanged(counter != 0); });
    }
    TELIQ_LOG(Info,
        "Syncing conversations with Teliq backend: " + argsText(args) + ", isPeriodic: " + (isPeriodic ? "1" : "0"));
    mEventChannelLostDuringSync = !mEventChannelConnected;
    mPowerEventDuringSync = false;
    const int64_t mark = mConversationModel.get_shared()->getConversationHighWaterMark();
    if (mark != 0)
        doMainSync(args, isPeriodic, mark);
    else
        doInitialSync(args, isPeriodic);
}

void SyncManager::doMainSync(NetworkEventArgs args, bool isPeriodic, int64_t highWaterMark)
{
    TELIQ_LOG(Info, "Previous high watermark found, syncing since " + TimeUtils::fromUnixEpochToZulu(highWaterMark));
    const std::string since = std::to_string(highWaterMark);
    auto adapter = mConversationAdapter.get_shared();
    std::weak_ptr<SyncManager> weak = weak_from_this();
    adapter->getConversationsLeft(
        kAllRooms, since, std::string(), [weak](const Rooms& rooms, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onLeftConversations(rooms, result);
        });
    int32_t activityLimit = kMainSyncActivities;
    if (auto backFill = backFillManager())
        activityLimit = backFill->config().syncActivityCount;
    auto reporter = std::make_shared<SyncTelemetryReporter>(mCoreFramework);
    const int64_t lastSync = mLastSyncTime != 0 ? mLastSyncTime.load() : highWaterMark;
    reporter->initiateTelemetryRecord(mCoreFramework, 0, lastSync, false, isPeriodic);
    adapter->getConversations(
        kAllRooms, activityLimit, since,
        [weak, args, isPeriodic, highWaterMark, activityLimit, reporter](
            const Rooms& rooms, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onMainConversations(rooms, result, args, isPeriodic, highWaterMark, activityLimit, reporter);
        },
        false);
}

void SyncManager::onLeftConversations(const Rooms& rooms, const teliq::Result& result)
{
    if (failed(result)) {
        TELIQ_LOG(Warn, "Failed to retrieve conversations which we have left during syncing.");
        return;
    }
    TELIQ_LOG(Debug, "getConversationsLeft returned with " + std::to_string(rooms.size()) + " conversations");
    if (rooms.size() == size_t(kAllRooms))
        TELIQ_LOG(Warn, "Received the max amount of left conversations during syncing, currently this is not handled.");
    if (rooms.empty())
        return;
    std::vector<teliq::guid> ids;
    ids.reserve(rooms.size());
    for (const auto& room : rooms)
        ids.push_back(room.conversationId);
    mRoomLifecycleManager.get_shared()->removeConversations(ids, false);
    TELIQ_LOG(Info, "Removing any teams that the user has left or was removed from.");
    if (auto teams = lockSoftly(mTeamService))
        teams->removeTeams(ids);
}

void SyncManager::endMainSync(
    bool succeeded, const teliq::Result& outcome, bool isPeriodic, const Reporter& reporter, int32_t extraSyncs)
{
    if (succeeded) {
        ++mSyncsSinceConnectionChange;
        mLastSyncTime = TimeUtils::getNowUTC();
    }
    reporter->reportTelemetry(mEventChannelLostDuringSync, outcome, extraSyncs);
    notifyOnSyncingStatusChanged(false, isPeriodic);
}

void SyncManager::onMainConversations(const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args,
    bool isPeriodic, int64_t mark, int32_t activityLimit, const Reporter& reporter)
{
    if (failed(result)) {
        TELIQ_LOG(Warn, "Error happened during the syncing main phase.");
        mInSyncWithBackend = false;
        notifyOnSyncingStatusChanged(false, isPeriodic);
        reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
        return;
    }
    TELIQ_LOG(Debug, "getConversations returned with " + std::to_string(rooms.size()) + " conversations");
    if (rooms.size() == size_t(kAllRooms))
        TELIQ_LOG(Warn, "Received the max amount of conversations during syncing, currently this is not handled.");
    if (rooms.empty()) {
        TELIQ_LOG(Debug, "Syncing finished, received no new conversation info.");
        mInSyncWithBackend = true;
        // The cycle's record is closed too: a periodic one is dropped, any other is sent.
        endMainSync(true, result, isPeriodic, reporter, 0);
        return;
    }
    const auto merged = onConversationsArrived(rooms, reporter, isPeriodic ? mark : 0);
    TELIQ_LOG(Debug, "Latest activity in this batch of conversations: " + std::to_string(merged.latestActivityTime));

    std::set<teliq::guid> newIds;
    for (const auto& room : merged.newConversations) {
        if (room)
            newIds.insert(room->getConversationId());
    }
    std::vector<ConversationSyncingSnippet> selected;
    for (const auto& room : rooms) {
        const bool isNew = newIds.count(room.conversationId) > 0;
        if (!isNew && int32_t(room.activities.size()) != activityLimit)
            continue;
        int64_t oldest = 0;
        for (const auto& activity : room.activities)
            oldest = oldest == 0 ? activity.published : std::min(oldest, activity.published);
        ConversationSyncingSnippet snippet;
        snippet.conversationId = room.conversationId;
        snippet.from = mark;
        snippet.to = oldest;
        snippet.isKnownLocally = !isNew;
        selected.push_back(snippet);
    }
    syncPostConversationsSync(args, isPeriodic);
    TELIQ_LOG(Debug,
        "Found " + std::to_string(selected.size())
            + " conversations than need further syncing before we can increase the high watermark. Out of these "
            + std::to_string(merged.newConversations.size()) + " were new conversations");

    if (auto backFill = backFillManager()) {
        backFill->add(selected);
        updateHighWaterMarkIfPossibleAfterSync(merged.latestActivityTime);
        endMainSync(true, teliq::Result(), isPeriodic, reporter, int32_t(selected.size()));
        return;
    }
    auto run = std::make_shared<IndividualSyncRun>();
    run->selected = std::move(selected);
    run->since = std::to_string(mark);
    run->newMark = merged.latestActivityTime;
    run->isPeriodic = isPeriodic;
    run->reporter = reporter;
    runIndividualSyncs(run);
}

void SyncManager::runIndividualSyncs(const std::shared_ptr<IndividualSyncRun>& run)
{
    if (run->selected.empty()) {
        finishIndividualSyncs(run, true);
        return;
    }
    {
        std::lock_guard lock(run->mutex);
        run->outstanding = run->selected.size();
        run->waiting.assign(run->selected.begin(), run->selected.end());
    }
    {
        std::lock_guard lock(mRunsMutex);
        mRuns.push_back(run);
    }
    armNoProgressTimer(run);
    sendPages(run);
}

void SyncManager::sendPages(const std::shared_ptr<IndividualSyncRun>& run)
{
    std::vector<ConversationSyncingSnippet> due;
    {
        std::lock_guard lock(run->mutex);
        while (run->inFlight < kMaxPagesInFlight && !run->waiting.empty()) {
            due.push_back(run->waiting.front());
            run->waiting.pop_front();
            ++run->inFlight;
        }
    }
    // Sent outside the run's lock: a completion may come back on any thread.
    for (const auto& snippet : due)
        syncConversation(run, snippet);
}

void SyncManager::syncConversation(
    const std::shared_ptr<IndividualSyncRun>& run, const ConversationSyncingSnippet& snippet)
{
    const int32_t pageSize = snippet.isKnownLocally ? kKnownRoomPageSize : 1;
    std::weak_ptr<SyncManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversationActivities(snippet.conversationId, pageSize, true,
        std::to_string(snippet.to),
        [weak, run, snippet](
            const std::vector<transport::AdapterActivity>& activities, bool, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onIndividualPage(run, snippet, activities, result);
        });
}

void SyncManager::onIndividualPage(const std::shared_ptr<IndividualSyncRun>& run,
    const ConversationSyncingSnippet& snippet, const std::vector<transport::AdapterActivity>& activities,
    const teliq::Result& result)
{
    const std::string id = snippet.conversationId.toTeliqString();
    bool roomDone = false;
    bool followUp = false;
    ConversationSyncingSnippet next = snippet;
    if (failed(result)) {
        // The room stays outstanding: the run gives up on a window without progress.
        TELIQ_LOG(Warn, "Error happened during sycning individual conversation: " + id);
    } else {
        TELIQ_LOG(Debug, "(Parts of) syncing succeeded for individual conversation: " + id);
        run->reporter->incrementValue(SyncTelemetryRecord::activitiesSynced, unsigned(activities.size()));
        auto room = lockSoftly(mConversationService) ? service()->getConversation(snippet.conversationId) : nullptr;
        if (!room) {
            TELIQ_LOG(Error, "Assertion failed: conversation");
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation", std::string());
            TELIQ_LOG(Error, "Syncing has failed for individual unknown conversation: " + id);
            roomDone = true;
        } else {
            std::vector<std::shared_ptr<model::Message>> added;
            if (auto messages = lockSoftly(mConversationMessageManager))
                added = messages->addFetchedActivities(room, activities, false);
            run->reporter->incrementValue(SyncTelemetryRecord::numberOfMessagesAdded, unsigned(added.size()));
            int64_t oldest = 0;
            for (const auto& activity : activities)
                oldest = oldest == 0 ? activity.published : std::min(oldest, activity.published);
            const int64_t mark = std::stoll(run->since);
            const int32_t pageSize = snippet.isKnownLocally ? kKnownRoomPageSize : 1;
            if (snippet.isKnownLocally && mark < oldest && int32_t(activities.size()) >= pageSize) {
                TELIQ_LOG(Debug, "Doing more syncing for individual conversation: " + id);
                next.from = 0;
                next.to = oldest;
                followUp = true;
            } else {
                TELIQ_LOG(Debug, "Entire syncing succeeded for individual conversation: " + id);
                roomDone = true;
            }
        }
    }
    bool allDone = false;
    {
        std::lock_guard lock(run->mutex);
        --run->inFlight;
        if (!failed(result))
            ++run->progress;
        if (followUp)
            run->waiting.push_front(next);
        if (roomDone && run->outstanding > 0)
            --run->outstanding;
        if (run->outstanding == 0 && !run->finished) {
            run->finished = true;
            allDone = true;
        }
    }
    if (allDone) {
        finishIndividualSyncs(run, true);
        return;
    }
    // Pages go on after a give-up too: they still fill the rooms, only the mark stays.
    sendPages(run);
}

void SyncManager::armNoProgressTimer(const std::shared_ptr<IndividualSyncRun>& run)
{
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    if (!timers)
        return;
    std::weak_ptr<SyncManager> weak = weak_from_this();
    std::weak_ptr<IndividualSyncRun> weakRun = run;
    auto timer = timers->createOneShotTimer(kNoProgressWindowMs, [weak, weakRun] {
        auto self = weak.lock();
        auto run = weakRun.lock();
        if (self && run)
            self->onNoProgressTimer(run);
    });
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard lock(run->mutex);
    if (run->finished)
        return;
    replaced = std::move(run->timer);
    run->timer = std::move(timer);
}

void SyncManager::onNoProgressTimer(const std::shared_ptr<IndividualSyncRun>& run)
{
    bool giveUp = false;
    {
        std::lock_guard lock(run->mutex);
        if (run->finished)
            return;
        TELIQ_LOG(Info, "Syncing has timed out, checking if progress was made");
        if (run->progress != 0) {
            TELIQ_LOG(Info, "Syncing has timed out, but we are still actively fetching, so we move forward.");
            run->progress = 0;
        } else {
            TELIQ_LOG(
                Info, "Syncing has timed out, not every conversations were synced, we keep high watermark in place.");
            run->finished = true;
            giveUp = true;
        }
    }
    if (giveUp)
        finishIndividualSyncs(run, false);
    else
        armNoProgressTimer(run);
}

void SyncManager::finishIndividualSyncs(const std::shared_ptr<IndividualSyncRun>& run, bool allSynced)
{
    std::unique_ptr<teliq::TimerImpl> timer;
    {
        std::lock_guard lock(run->mutex);
        run->finished = true;
        timer = std::move(run->timer);
    }
    timer.reset();
    {
        std::lock_guard lock(mRunsMutex);
        mRuns.erase(std::remove(mRuns.begin(), mRuns.end(), run), mRuns.end());
    }
    if (allSynced) {
        TELIQ_LOG(Info, "Syncing has been successfully finished for all individual conversations.");
        updateHighWaterMarkIfPossibleAfterSync(run->newMark);
        endMainSync(true, teliq::Result(), run->isPeriodic, run->reporter, int32_t(run->selected.size()));
    } else {
        endMainSync(false, teliq::Result::FailedResult(kIndividualSyncTimedOut, std::string(), std::string()),
            run->isPeriodic, run->reporter, int32_t(run->selected.size()));
    }
}

void SyncManager::doInitialSync(NetworkEventArgs args, bool isPeriodic)
{
    TELIQ_LOG(Info, "Kicking off initial syncing.");
    auto reporter = std::make_shared<SyncTelemetryReporter>(mCoreFramework, 1);
    std::weak_ptr<SyncManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversations(
        kFirstPhaseRooms, 1, "0",
        [weak, args, isPeriodic, reporter](const Rooms& rooms, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onPhase1(rooms, result, args, isPeriodic, reporter);
        },
        true);
}

void SyncManager::onPhase1(
    const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args, bool isPeriodic, const Reporter& reporter)
{
    // The result is tested first: a failed request arrives without rooms, and
    // must not pass for an account without rooms.
    if (failed(result)) {
        TELIQ_LOG(Warn, "First phase of the initial syncing failed.");
        onConversationsArrived({}, reporter, 0);
        notifyOnSyncingStatusChanged(false, isPeriodic);
        reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
        applicationEvent(ApplicationStartupFailed);
        return;
    }
    if (rooms.empty()) {
        TELIQ_LOG(Debug, "Initial syncing yielded no results, giving up.");
        onConversationsArrived({}, reporter, 0);
        notifyOnSyncingStatusChanged(false, isPeriodic);
        reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
        updateHighWaterMarkIfPossibleAfterSync(kNoRoomsHighWaterMark);
        mLastSyncTime = TimeUtils::getNowUTC();
        applicationEvent(ApplicationStartupCompleted);
        return;
    }
    TELIQ_LOG(Debug, "Initial conversation list has arrived (phase 1), kicking off syncing for more.");
    onConversationsArrived(rooms, reporter, 0);
    reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
    auto phase2 = std::make_shared<SyncTelemetryReporter>(mCoreFramework, 2);
    applicationEvent(ApplicationStartupCompleted);
    std::weak_ptr<SyncManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversations(
        kAllRooms, 1, "0",
        [weak, args, isPeriodic, phase2](const Rooms& rooms, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onPhase2(rooms, result, args, isPeriodic, phase2);
        },
        true);
}

void SyncManager::onPhase2(
    const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args, bool isPeriodic, const Reporter& reporter)
{
    if (failed(result)) {
        TELIQ_LOG(Warn, "Second phase of initial syncing has failed.");
    } else {
        TELIQ_LOG(Debug, "Initial syncing (phase 2) has been completed.");
        onConversationsArrived(rooms, reporter, 0);
    }
    reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
    auto phase3 = std::make_shared<SyncTelemetryReporter>(mCoreFramework, 3);
    syncPostConversationsSync(args, isPeriodic);
    std::weak_ptr<SyncManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversations(
        kAllRooms, 1, "0",
        [weak, isPeriodic, phase3](const Rooms& rooms, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onPhase3(rooms, result, isPeriodic, phase3);
        },
        false);
}

void SyncManager::onPhase3(const Rooms& rooms, const teliq::Result& result, bool isPeriodic, const Reporter& reporter)
{
    if (failed(result)) {
        TELIQ_LOG(Warn, "Third phase of initial syncing has failed.");
    } else {
        TELIQ_LOG(Debug, "Initial syncing (phase 3) has been completed.");
        const auto merged = onConversationsArrived(rooms, reporter, 0);
        updateHighWaterMarkIfPossibleAfterSync(merged.latestActivityTime);
        mLastSyncTime = TimeUtils::getNowUTC();
    }
    reporter->reportTelemetry(mEventChannelLostDuringSync, result, 0);
    notifyOnSyncingStatusChanged(false, isPeriodic);
}

ConversationsArrivedResult SyncManager::onConversationsArrived(
    const Rooms& rooms, const Reporter& reporter, int64_t sinceTime)
{
    reporter->incrementValue(SyncTelemetryRecord::conversationsSynced, unsigned(rooms.size()));
    for (const auto& room : rooms)
        reporter->incrementValue(SyncTelemetryRecord::activitiesSynced, unsigned(room.activities.size()));
    const auto result = conversationsManager()->onConversationsArrived(rooms, sinceTime);
    reporter->incrementValue(SyncTelemetryRecord::numberOfMessagesAdded, unsigned(result.messagesAdded));
    reporter->incrementValue(SyncTelemetryRecord::numberOfMissedMessagesAdded, unsigned(result.missedMessagesAdded));
    return result;
}

void SyncManager::syncPostConversationsSync(NetworkEventArgs args, bool isPeriodic)
{
    {
        std::lock_guard lock(mSecondarySyncMutex);
        if (mSecondarySyncRunning && !(args & NetworkEventArgsFlags::NotBufferedForceSync)) {
            TELIQ_LOG(Info, "Already doing secondary syncing, ignore subsequent syncing request.");
            return;
        }
        mSecondarySyncRunning = true;
    }
    if (isPeriodic && mSecondarySyncCount % 4 != 0) {
        TELIQ_LOG(Info, "Avoid syncing with teams backend for performance reasons.");
    } else {
        TELIQ_LOG(Info, "Syncing teams with Teliq backend.");
        if (auto teams = lockSoftly(mTeamService))
            teams->syncTeams();
    }
    if (args & NetworkEventArgsFlags::VantorBuffered)
        TELIQ_LOG(Info, "Skipping syncing with Vantor as Halcyn tells us it is buffered.");
    else
        syncVantor();
    if (auto conversations = std::weak_ptr<ConversationServiceBase>(mConversationService).lock())
        conversations->syncDataRetentionPolicies();
    ++mSecondarySyncCount;
    // Nothing of the secondary sync answers later here, so it ends with its start.
    mSecondarySyncRunning = false;
}

void SyncManager::syncVantor()
{
    // The call-state service lives above this layer and catches up on its own connection.
    TELIQ_LOG(Info, "Syncing with Vantor.");
}

void SyncManager::updateHighWaterMarkIfPossibleAfterSync(int64_t time)
{
    TELIQ_LOG(Info, "Updating high watermark to: " + TimeUtils::fromUnixEpochToZulu(time));
    mConversationModel.get_shared()->setConversationHighWaterMark(time);
    if (!mEventChannelLostDuringSync) {
        TELIQ_LOG(Info, "Syncing finished and halcyn was stable all the time, we consider ourselves fully synced");
        mInSyncWithBackend = true;
        restartSyncTimer();
    }
}

void SyncManager::populateInternalInitialStateFromPersistencyAsync()
{
    const auto config = Sync::getConfig(mCoreFramework);
    if (!config.enabled)
        return;
    auto backFill
        = std::make_shared<Sync::BackFillManager>(mCoreFramework, mConversationAdapter, mConversationMessageManager);
    {
        std::lock_guard lock(mBackFillMutex);
        mBackFillManager = backFill;
    }
    backFill->populateInternalInitialStateFromPersistencyAsync();
}
