// The presence of other people and one's own status: watches of one contact
// or of a list, served from the presence cache that the batcher keeps filled,
// pushed updates from the event channel, one's own status at the presence
// service, the feature switches, and a one-shot timer that refreshes the
// elapsed-time fields of inactive contacts when their text would change.
//
// The presence-text timer id is replaced from fetch completions, pushes and
// the timer itself: it lives under mTimerMutex, so no timer is armed twice.
// A fetch of many batches plans the timer once, after its last batch, not
// after every batch (each plan reads every watched contact); the plan runs on
// a task of its own, and requests made while one is queued join it.
#pragma once

#include "core/framework/ITelemetryServiceCallback.h"
#include "core/model/IPresenceService.h"
#include "core/people/IPresenceAdapter.h"
#include "core/people/IPresenceWatcher.h"
#include "core/people/Presence.h"
#include "core/people/PresenceBatcher.h"
#include "core/people/PresenceModel.h"
#include "core/people/PresenceNotifications.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IService.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class PresenceService : public IPresenceService,
                        public IService,
                        public std::enable_shared_from_this<PresenceService>,
                        public IPresenceAdapterCallback,
                        public ITelemetryServiceCallback {
public:
    using WatchFunction = PresenceNotifications::WatchFunction;
    using Watch = std::pair<std::shared_ptr<IPresenceWatcher>, model::Presence>;

    static constexpr const char* USER_PRESENCE = "user-presence";
    static constexpr const char* DESKTOP_USER_PRESENCE = "desktop-user-presence";
    static constexpr const char* USER_PRESENCE_OPTED_IN = "user-presence-enabled";
    static constexpr const char* DESKTOP_QUITE_TIME = "desktop-quiet-time";
    static constexpr const char* DESKTOP_PRESENCE_OPT_OUT = "desktop-presence-opt-out";
    static constexpr const char* PRESENCE_VISUALISATION = "desktop-presence-visuals";
    static constexpr const char* kTelemetryRecord = "Presence";

    explicit PresenceService(teliq::handle<ICoreFramework> framework);
    ~PresenceService() override;

    // IService.
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override;
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)> completion) override;
    void onPowerEventHappened(PowerEvent event) override;
    // A restored event channel after an outage refreshes every watched
    // contact: the pushes of the outage are lost.
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    virtual Watch startWatching(const teliq::guid& contactId, WatchFunction watch);
    virtual std::vector<Watch> startWatching(const std::vector<teliq::guid>& contactIds, WatchFunction watch);
    virtual void setPresence(
        model::PresenceState state, uint64_t duration, int64_t startTime, std::function<void(bool)> callback);
    model::Presence getCachedPresence(const teliq::guid& contactId) override;
    virtual bool isPresenceAvailable();
    virtual bool isQuietTimeAvailable();
    virtual bool isPresenceOptOutEnabled();
    virtual bool getUserPresenceEnabled(std::function<void(bool)> callback);
    virtual void setUserPresenceEnabled(bool enabled);
    bool isVisualisationEnabled() override;
    bool isPresenceEnabled();

    void onPresenceUpdateArrived(const transport::AdapterPresence& presence) override;
    virtual std::shared_ptr<transport::IPresenceAdapter> createAdapterInstance();

    void onCreateEvent(
        std::string recordName, std::string eventName, std::shared_ptr<model::TelemetryEventContext> context) override;
    void onNotSubmittableEventReconstituted(std::string, std::string) override { }

    void refreshPresences();
    // Milliseconds until the text of an inactive watched contact changes; 0 for none.
    uint64_t getNextUpdateStringTime();
    // Whether the presence-text timer is armed (diagnostics and tests).
    bool hasPresenceStringTimer();

    const std::shared_ptr<model::PresenceModel>& presenceModel() const { return mPresenceModel; }
    const std::shared_ptr<PresenceNotifications>& presenceNotifications() const { return mPresenceNotifications; }
    const std::shared_ptr<PresenceBatcher>& presenceBatcher() const { return mPresenceBatcher; }
    const std::vector<uint64_t>& presenceStringThresholds() const { return mPresenceStringThresholds; }

private:
    bool canGetPresence(const teliq::guid& id);
    PresenceBatcher::ContactsProvider contactsProvider();
    bool readSwitch(const char* key);
    // Queues one re-plan unless one is queued already.
    void requestPresenceStringReplan();
    // Stops the presence-text timer and arms it again for the next change.
    void replanPresenceStringTimer();
    void onPresenceStringTimer();
    void readServerPresenceEnabled(std::function<void(bool)> onTrueOrFalse);

    teliq::handle<ICoreFramework> mFramework;
    std::shared_ptr<model::PresenceModel> mPresenceModel;
    std::shared_ptr<transport::IPresenceAdapter> mPresenceAdapter;
    std::shared_ptr<PresenceNotifications> mPresenceNotifications;
    std::shared_ptr<PresenceBatcher> mPresenceBatcher;
    std::mutex mTimerMutex;
    uint64_t mPresenceStringTimerId = 0;
    bool mPresenceStringTimerArmed = false;
    teliq::handle<ITelemetryService> mTelemetryService;
    std::vector<uint64_t> mPresenceStringThresholds;
    std::atomic<bool> mChannelLost{false};
    std::atomic<bool> mReplanQueued{false};
};
