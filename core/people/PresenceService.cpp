#include "core/people/PresenceService.h"

#include "core/model/Contact.h"
#include "core/model/IContactService.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkEvent.h"
#include "core/people/PresenceAdapter.h"
#include "core/people/PresenceWatcher.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>

namespace {

constexpr uint64_t kMinuteMs = 60000;

model::Presence defaultPresence(const teliq::guid& id)
{
    model::Presence presence;
    presence.contactId = id;
    return presence;
}

std::vector<uint64_t> makeThresholds()
{
    std::vector<uint64_t> thresholds{0};
    for (uint64_t minutes = 10; minutes <= 60; minutes += 5)
        thresholds.push_back(minutes);
    for (uint64_t minutes = 120; minutes <= 1380; minutes += 60)
        thresholds.push_back(minutes);
    return thresholds;
}

// Index of the first threshold above `minutes`; the end when none is.
size_t thresholdIndex(const std::vector<uint64_t>& thresholds, uint64_t minutes)
{
    return static_cast<size_t>(std::upper_bound(thresholds.begin(), thresholds.end(), minutes) - thresholds.begin());
}

} // namespace

PresenceService::PresenceService(teliq::handle<ICoreFramework> framework)
    : mFramework(std::move(framework))
    , mPresenceStringThresholds(makeThresholds())
{
}

PresenceService::~PresenceService() = default;

// ---- Start -----------------------------------------------------------------

void PresenceService::initService()
{
    mPresenceNotifications = std::make_shared<PresenceNotifications>();
    std::weak_ptr<PresenceService> weak = weak_from_this();
    auto framework = mFramework;
    mPresenceModel = std::make_shared<model::PresenceModel>(
        [framework]() -> teliq::guid {
            auto core = std::weak_ptr<ICoreFramework>(framework).lock();
            auto contacts = core ? std::weak_ptr<IContactService>(core->getContactService()).lock() : nullptr;
            return contacts ? contacts->getSelfContactId() : teliq::guid();
        },
        mPresenceNotifications,
        [weak] {
            // The last batch of a fetch plans for all of them.
            auto self = weak.lock();
            if (self && !self->mPresenceBatcher->isFetching())
                self->requestPresenceStringReplan();
        });
    mPresenceAdapter = createAdapterInstance();
    // The batcher exists before any push can reach the change function.
    mPresenceBatcher = std::make_shared<PresenceBatcher>(mFramework, mPresenceModel, mPresenceAdapter);
    auto callback = std::static_pointer_cast<IPresenceAdapterCallback>(shared_from_this());
    mPresenceAdapter->registerCallback(callback); // a second registration is ignored
    mTelemetryService = mFramework.get_shared()->getTelemetryService();
    if (auto registry = std::dynamic_pointer_cast<StringAssociativeNotificationHelper<ITelemetryServiceCallback>>(
            std::weak_ptr<ITelemetryService>(mTelemetryService).lock())) {
        registry->registerCallback(
            std::static_pointer_cast<ITelemetryServiceCallback>(shared_from_this()), {kTelemetryRecord});
    }
}

std::shared_ptr<transport::IPresenceAdapter> PresenceService::createAdapterInstance()
{
    auto adapter = std::make_shared<transport::PresenceAdapter>(mFramework);
    mFramework.get_shared()->getNetworkManager().get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(adapter), {"oltrin"});
    return adapter;
}

// ---- Life cycle ------------------------------------------------------------

void PresenceService::onLoginComplete()
{
    if (isPresenceEnabled())
        refreshPresences();
}

bool PresenceService::onExit(std::function<void(bool)>)
{
    std::lock_guard lock(mTimerMutex);
    if (mPresenceStringTimerId != 0)
        mFramework.get_shared()->getTimerManager()->destroy(mPresenceStringTimerId);
    mPresenceStringTimerArmed = false;
    return true;
}

void PresenceService::onPowerEventHappened(PowerEvent event)
{
    if (event == PowerWillSleep)
        mPresenceModel->clear();
    else if (event == PowerDidWake && isPresenceEnabled())
        refreshPresences();
}

void PresenceService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs)
{
    if (event == HalcynConnectionLost) {
        mChannelLost = true;
        return;
    }
    if (event != HalcynConnectionRestored || !mChannelLost.exchange(false))
        return;
    if (!isPresenceEnabled() || !mFramework.get_shared()->IsLoggedIn())
        return;
    const auto watched = mPresenceNotifications->getWatchingContactList();
    TELIQ_LOG(Debug, "Event channel restored; refreshing presence of " + std::to_string(watched.size()) + " contacts");
    // Subscriptions that lapsed meanwhile are renewed; every watched
    // presence is fetched again, fresh or not, as its pushes were missed.
    auto provider = contactsProvider();
    mPresenceModel->createSubscriptionTimeouts(watched);
    mPresenceBatcher->startSubscription(provider);
    if (!watched.empty())
        mPresenceBatcher->getPresences(watched);
}

// ---- Switches --------------------------------------------------------------

bool PresenceService::readSwitch(const char* key)
{
    return StringUtils::toBool(mFramework.get_shared()->getValue(key, nullptr));
}

bool PresenceService::isPresenceAvailable()
{
    return readSwitch(USER_PRESENCE) && readSwitch(DESKTOP_USER_PRESENCE);
}

bool PresenceService::isPresenceEnabled()
{
    return StringUtils::isTrue(mFramework.get_shared()->getValue(USER_PRESENCE_OPTED_IN, nullptr), false)
        && isPresenceAvailable();
}

bool PresenceService::isQuietTimeAvailable()
{
    return readSwitch(DESKTOP_QUITE_TIME)
        && StringUtils::isTrue(mFramework.get_shared()->getValue(USER_PRESENCE_OPTED_IN, nullptr), false);
}

bool PresenceService::isPresenceOptOutEnabled()
{
    return readSwitch(DESKTOP_PRESENCE_OPT_OUT);
}

bool PresenceService::isVisualisationEnabled()
{
    return readSwitch(PRESENCE_VISUALISATION);
}

bool PresenceService::getUserPresenceEnabled(std::function<void(bool)> callback)
{
    auto core = mFramework.get_shared();
    const bool local = StringUtils::isTrue(core->getValue(USER_PRESENCE_OPTED_IN, nullptr), false);
    core->getValue(USER_PRESENCE_OPTED_IN, [callback](const std::string& value, int) {
        if (callback)
            callback(StringUtils::isTrue(value, false));
    });
    return local;
}

void PresenceService::setUserPresenceEnabled(bool enabled)
{
    mFramework.get_shared()->setValues(
        {{USER_PRESENCE_OPTED_IN, enabled ? "True" : "False"}}, true, UserToggle, nullptr);
    if (enabled)
        refreshPresences();
}

void PresenceService::readServerPresenceEnabled(std::function<void(bool)> onTrueOrFalse)
{
    std::weak_ptr<PresenceService> weak = weak_from_this();
    mFramework.get_shared()->getValue(
        USER_PRESENCE_OPTED_IN, [weak, onTrueOrFalse](const std::string& value, int status) {
            // A failed read changes nothing.
            if (status != 0 || weak.expired())
                return;
            onTrueOrFalse(StringUtils::isTrue(value, false));
        });
}

// ---- Watching --------------------------------------------------------------

bool PresenceService::canGetPresence(const teliq::guid& id)
{
    auto contact = mFramework.get_shared()->getContactService().get_shared()->getContact(id, true);
    return contact && contact->getType() == model::Contact::USER && !contact->isExternal;
}

PresenceBatcher::ContactsProvider PresenceService::contactsProvider()
{
    std::weak_ptr<PresenceService> weak = weak_from_this();
    return [weak]() -> std::vector<teliq::guid> {
        auto self = weak.lock();
        return self ? self->mPresenceNotifications->getWatchingContactList() : std::vector<teliq::guid>();
    };
}

PresenceService::Watch PresenceService::startWatching(const teliq::guid& contactId, WatchFunction watch)
{
    if (contactId.isNull() || !canGetPresence(contactId))
        return {nullptr, defaultPresence(teliq::guid())};
    const uint64_t watchId = mPresenceNotifications->startWatching(contactId, std::move(watch));
    auto watcher = std::make_shared<PresenceWatcher>(weak_from_this(), watchId);
    if (isPresenceEnabled() && mFramework.get_shared()->IsLoggedIn()) {
        mPresenceBatcher->startWatchingTimer(contactsProvider());
        const auto presence = mPresenceModel->getPresence(contactId);
        mPresenceModel->notifyPresences({contactId});
        return {watcher, presence};
    }
    return {watcher, defaultPresence(contactId)};
}

std::vector<PresenceService::Watch> PresenceService::startWatching(
    const std::vector<teliq::guid>& contactIds, WatchFunction watch)
{
    std::vector<Watch> watches;
    if (contactIds.empty())
        return watches;
    const bool enabled = isPresenceEnabled();
    watches.reserve(contactIds.size());
    for (const auto& id : contactIds) {
        if (!canGetPresence(id)) {
            watches.emplace_back(nullptr, defaultPresence(id));
            continue;
        }
        const uint64_t watchId = mPresenceNotifications->startWatching(id, watch);
        watches.emplace_back(std::make_shared<PresenceWatcher>(weak_from_this(), watchId),
            enabled ? mPresenceModel->getPresence(id) : defaultPresence(id));
    }
    if (enabled && mFramework.get_shared()->IsLoggedIn())
        refreshPresences();
    mPresenceModel->notifyPresences(contactIds);
    return watches;
}

model::Presence PresenceService::getCachedPresence(const teliq::guid& contactId)
{
    return mPresenceModel->getPresence(contactId);
}

void PresenceService::refreshPresences()
{
    auto provider = contactsProvider();
    mPresenceModel->createSubscriptionTimeouts(provider());
    mPresenceBatcher->startSubscription(provider);
    const auto stale = mPresenceBatcher->getContactsNeedingUpdates(provider);
    if (!stale.empty())
        mPresenceBatcher->getPresences(stale);
}

// ---- Own status ------------------------------------------------------------

void PresenceService::setPresence(
    model::PresenceState state, uint64_t duration, int64_t startTime, std::function<void(bool)> callback)
{
    if (!isPresenceEnabled())
        return;
    const teliq::guid self = mFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    transport::PresenceState sent = transport::Inactive;
    switch (state) {
    case model::Active:
    case model::Inactive:
    case model::OutOfOffice:
        sent = static_cast<transport::PresenceState>(state);
        break;
    case model::DoNotDisturb: {
        auto telemetry = mTelemetryService.get_shared();
        telemetry->updateString(kTelemetryRecord, "", "QT_set_time",
            TimeUtils::fromUnixEpochToZulu(static_cast<int64_t>(TimeUtils::getNowUTC())), false);
        telemetry->updateString(kTelemetryRecord, "", "QT_set_duration", std::to_string(duration), false);
        telemetry->markEventSubmittable(kTelemetryRecord, "", false, true, false);
        sent = transport::DoNotDisturb;
        break;
    }
    default:
        break;
    }
    std::weak_ptr<PresenceService> weak = weak_from_this();
    mPresenceAdapter->setPresence(self, sent, duration, startTime, [weak, callback](bool failed) {
        if (weak.expired() || !callback)
            return;
        if (failed) {
            TELIQ_LOG(Debug, "Set Presence - error");
            callback(false);
        } else {
            TELIQ_LOG(Debug, "Set Presence - success");
            callback(true);
        }
    });
}

// ---- Pushed updates --------------------------------------------------------

void PresenceService::onPresenceUpdateArrived(const transport::AdapterPresence& presence)
{
    const teliq::guid self = mFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    const bool enabled = isPresenceEnabled();
    if (presence.contactId == self) {
        TELIQ_LOG(Debug,
            "Received presence update for self - presence state: [ " + transport::toString(presence.state) + " ]");
        std::weak_ptr<PresenceService> weak = weak_from_this();
        if (presence.state != transport::Unknown && !enabled) {
            readServerPresenceEnabled([weak](bool on) {
                auto service = weak.lock();
                if (service && on)
                    service->refreshPresences();
            });
        }
        if (presence.state == transport::Unknown) {
            readServerPresenceEnabled([weak](bool on) {
                auto service = weak.lock();
                if (service && !on)
                    service->mPresenceModel->clear();
            });
        }
    }
    if (!enabled)
        return;
    auto stored = std::make_shared<model::Presence>();
    stored->contactId = presence.contactId;
    stored->state = presence.state >= transport::Pending && presence.state <= transport::OutOfOffice
        ? static_cast<model::PresenceState>(presence.state)
        : model::Unknown;
    stored->lastActiveTime = presence.lastActiveTime;
    stored->statusTime = presence.statusTime;
    stored->expiresTime = presence.expiresTime;
    const int64_t elapsed = static_cast<int64_t>(TimeUtils::getNowUTC()) - presence.lastActiveTime;
    stored->daysSinceLastActive = static_cast<int32_t>(elapsed / 86400000);
    stored->hoursSinceLastActive = elapsed / 3600000;
    stored->minutesSinceLastActive = elapsed / 60000;
    mPresenceModel->updatePresences({stored});
}

// ---- Presence-text timer ---------------------------------------------------

uint64_t PresenceService::getNextUpdateStringTime()
{
    const int64_t now = static_cast<int64_t>(TimeUtils::getNowUTC());
    uint64_t smallest = 0;
    for (const auto& presence : mPresenceModel->getPresences(mPresenceNotifications->getWatchingContactList())) {
        if (presence.state != model::Inactive)
            continue;
        const uint64_t minutes = static_cast<uint64_t>((now - presence.lastActiveTime) / 60000);
        const uint64_t wait = (minutes <= 59 ? 5 - minutes % 5 : 60 - minutes % 60) * kMinuteMs;
        if (smallest == 0 || wait < smallest)
            smallest = wait;
    }
    return smallest;
}

void PresenceService::requestPresenceStringReplan()
{
    if (mReplanQueued.exchange(true))
        return;
    std::weak_ptr<PresenceService> weak = weak_from_this();
    teliq::task::overrideable::g_createTask([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared first: a batch stored while the plan is computed asks again.
        self->mReplanQueued = false;
        self->replanPresenceStringTimer();
    });
}

void PresenceService::replanPresenceStringTimer()
{
    // Computed before the lock: it reads the model and the registry.
    const uint64_t wait = getNextUpdateStringTime();
    auto timers = mFramework.get_shared()->getTimerManager();
    std::weak_ptr<PresenceService> weak = weak_from_this();
    std::lock_guard lock(mTimerMutex);
    if (mPresenceStringTimerId != 0)
        timers->destroy(mPresenceStringTimerId);
    mPresenceStringTimerArmed = false;
    if (wait == 0)
        return;
    mPresenceStringTimerId = timers->create(wait, 0, [weak] {
        if (auto self = weak.lock())
            self->onPresenceStringTimer();
    });
    mPresenceStringTimerArmed = true;
}

bool PresenceService::hasPresenceStringTimer()
{
    std::lock_guard lock(mTimerMutex);
    return mPresenceStringTimerArmed;
}

void PresenceService::onPresenceStringTimer()
{
    {
        std::lock_guard lock(mTimerMutex);
        mPresenceStringTimerArmed = false;
    }
    const int64_t now = static_cast<int64_t>(TimeUtils::getNowUTC());
    for (const auto& presence : mPresenceModel->getPresences(mPresenceNotifications->getWatchingContactList())) {
        if (presence.state != model::Inactive)
            continue;
        const teliq::guid& id = presence.contactId;
        const int64_t elapsed = now - presence.lastActiveTime;
        const uint64_t minutes = static_cast<uint64_t>(elapsed / 60000);
        const size_t reached = thresholdIndex(mPresenceStringThresholds, minutes);
        const size_t shown
            = thresholdIndex(mPresenceStringThresholds, static_cast<uint64_t>(presence.minutesSinceLastActive));
        if (reached == shown)
            continue;
        mPresenceModel->replaceInactivePresence(id, [&](model::Presence& updated) {
            updated.daysSinceLastActive = static_cast<int32_t>(elapsed / 86400000);
            updated.hoursSinceLastActive = elapsed / 3600000;
            updated.minutesSinceLastActive = static_cast<int64_t>(minutes);
        });
        mPresenceModel->notifyPresences({id});
    }
    replanPresenceStringTimer();
}

// ---- Telemetry -------------------------------------------------------------

void PresenceService::onCreateEvent(
    std::string recordName, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (recordName != kTelemetryRecord || !context)
        return;
    if (!context->eventTree)
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
    context->eventTree->attachString("QT_set_time", "");
    context->eventTree->attachString("QT_set_duration", "");
    context->submittable = false;
    context->eventType = kTelemetryRecord;
}
