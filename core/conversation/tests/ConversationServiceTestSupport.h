// Test support of the conversation service: the real service with the real
// conversation model on the session's keyed store, the real adapter on the
// session's event channel and the real room lifecycle, participant, missing
// messages and room encryption managers; the managers of the rooms list, the
// sync, the messages, the flags, the room settings and the scheduled events
// are small stand-ins that record what they are asked (and, for posts, put
// the message into its room as the message pipeline does). Timers run only
// when the test fires them.
#pragma once

#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationService.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IScheduledEventManager.h"
#include "core/conversation/tests/ManagersWorld.h"
#include "core/model/Contact.h"
#include "core/model/Message.h"

namespace svctest {

using namespace mgrtest;

// Every call a stand-in manager receives, as "name arg arg".
class Journal {
public:
    void add(std::string line)
    {
        {
            std::lock_guard lock(mMutex);
            mLines.push_back(std::move(line));
        }
        signal.notify();
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    bool waitFor(const std::string& prefix, int n = 1)
    {
        return signal.waitFor([&] { return count(prefix) >= n; });
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mLines.clear();
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

inline std::string idText(const teliq::guid& id)
{
    return id.toTeliqString();
}

inline std::string verbLine(const std::string& name, const transport::AdapterActivity& activity)
{
    return name + " " + std::to_string(static_cast<int>(activity.type)) + " " + idText(activity.activityId);
}

class RoomsStandIn : public IConversationsManager, public IConversationServiceManager {
public:
    explicit RoomsStandIn(std::shared_ptr<Journal> journal)
        : mJournal(std::move(journal))
    {
    }
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>& rooms) override
    {
        for (const auto& room : rooms)
            mJournal->add("persist " + idText(room->getConversationId()));
    }
    void syncIndividualConversation(const teliq::guid& id, bool flag) override
    {
        mJournal->add("syncOne " + idText(id) + (flag ? " 1" : " 0"));
    }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
    void turnProvisionalConversationToReal(
        const std::shared_ptr<model::Conversation>& room, ProvisionalCallback callback) override
    {
        mJournal->add("toReal " + idText(room->getConversationId()));
        std::lock_guard lock(mMutex);
        provisional = callback;
    }
    void updateConversationDatesBasedOnIncomingActivity(
        const RoomPtr& room, const transport::AdapterActivity& activity) override
    {
        mJournal->add(verbLine(room ? "dates" : "dates-noroom", activity));
    }
    void onCreateConversationActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("create", a));
    }
    void onNewTeamRoomActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("newTeamRoom", a));
    }
    void onRemoveConversationActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("remove", a));
    }
    void onHideConversationActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("hide", a));
    }
    bool isConversationVisible(const teliq::guid& id) override
    {
        std::lock_guard lock(mMutex);
        return std::find(visible.begin(), visible.end(), id) != visible.end();
    }
    std::vector<teliq::guid> getVisibleConversations() override
    {
        std::lock_guard lock(mMutex);
        return visible;
    }
    void registerVisibleConversations(const std::vector<teliq::guid>& ids) override
    {
        std::lock_guard lock(mMutex);
        visible = ids;
    }
    RoomPtr createConversation(const std::string& title, const std::vector<teliq::guid>& ids,
        const std::vector<std::string>& emails, int32_t count, bool oneToOne, bool now) override
    {
        mJournal->add("createConversation " + title + " " + std::to_string(ids.size()) + " "
            + std::to_string(emails.size()) + " " + std::to_string(count) + " " + (oneToOne ? "1" : "0")
            + (now ? "1" : "0"));
        return std::make_shared<model::Conversation>(teliq::guid::generateGuid(), true);
    }
    void addExistingConversation(const RoomPtr& room, const transport::AdapterConversation&) override
    {
        mJournal->add("existing " + idText(room->getConversationId()));
    }
    void updateProvisionalConversationId(const teliq::guid& oldId, const teliq::guid& newId) override
    {
        mJournal->add("provisionalId " + idText(oldId) + " " + idText(newId));
    }
    void updateConversationsCount() override { mJournal->add("count"); }
    std::shared_ptr<model::Message> getLastNonProvisionalMessage(const RoomPtr& room) override
    {
        auto messages = room->getMessages();
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (!(*it)->isPendingSend)
                return *it;
        return nullptr;
    }
    void handleConversationsFromPersistency(const std::vector<RoomPtr>& rooms) override
    {
        mJournal->add("fromStore " + std::to_string(rooms.size()));
        if (auto m = model.lock())
            for (const auto& room : rooms)
                m->addConversationToMemory(room);
    }

    std::weak_ptr<model::IConversationModel> model;
    ProvisionalCallback provisional;

private:
    std::shared_ptr<Journal> mJournal;
    std::mutex mMutex;
    std::vector<teliq::guid> visible;
};

// The message pipeline as far as the service reaches it: a post puts a plain
// message (the activity's id, time and sender) into its room and announces it.
class MessagesStandIn : public IConversationMessageManager {
public:
    explicit MessagesStandIn(std::shared_ptr<Journal> journal)
        : mJournal(std::move(journal))
    {
    }
    void onPostActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("post", a));
        auto s = service.lock();
        auto m = model.lock();
        auto room = m ? m->getConversation(a.conversationId) : nullptr;
        if (!room || !s)
            return;
        auto message = std::make_shared<model::Message>();
        message->messageId = a.activityId;
        message->publishedTime = a.published;
        message->sender = std::make_shared<model::Contact>(a.actor.id);
        auto added = m->addMessagesToConversation(room, {message}, true, false, {}, {}, false);
        s->notifyOnMessagesArrived(room, added, model::AlertType::None);
    }
    void onDeleteActivityArrived(const transport::AdapterActivity& a) override { mJournal->add(verbLine("delete", a)); }
    void onContentUpdatedActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("contentUpdated", a));
    }
    void onVantorSessionSummaryArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("sessionSummary", a));
    }
    MessagePtr createAndPopulateParticipantMessage(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("participantMessage", a));
        auto message = std::make_shared<model::Message>();
        message->messageId = a.activityId;
        message->publishedTime = a.published;
        return message;
    }
    Messages addMessagesToConversation(const ConversationPtr& room, const Messages& messages, bool latest, bool persist,
        const Clocks& clocks, const Clocks& unused, bool start) override
    {
        auto m = model.lock();
        return m ? m->addMessagesToConversation(room, messages, latest, persist, clocks, unused, start) : Messages{};
    }
    void addMentionsToModel(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool) override
    {
        mJournal->add("mentions " + std::to_string(mentions.size()));
    }
    void setAllowRetentionDateReachedMsg(bool allow) override
    {
        mJournal->add(std::string("allow ") + (allow ? "1" : "0"));
    }
    void removeMessagesForRetention() override { mJournal->add("retention"); }

    std::weak_ptr<ConversationServiceBase> service;
    std::weak_ptr<model::IConversationModel> model;

private:
    std::shared_ptr<Journal> mJournal;
};

class SettingsStandIn : public IRoomSettingsManager, public IConversationServiceManager {
public:
    explicit SettingsStandIn(std::shared_ptr<Journal> journal)
        : mJournal(std::move(journal))
    {
    }
    void init() override { }
    void setNewConversationTitle(const std::shared_ptr<model::Conversation>&, const std::string&) override { }
    void onMuteActivityArrived(const transport::AdapterActivity& a) override { mJournal->add(verbLine("mute", a)); }
    void onFavoriteActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("favorite", a));
    }
    void onRoomLockActivityArrived(const transport::AdapterActivity& a) override { mJournal->add(verbLine("lock", a)); }
    void onAssignActivityArrived(const transport::AdapterActivity& a) override { mJournal->add(verbLine("assign", a)); }
    void onRoomTagUnTagActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("tag", a));
    }
    void onConversationUpdateActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("roomUpdate", a));
    }

private:
    std::shared_ptr<Journal> mJournal;
};

class EventsStandIn : public IScheduledEventManager {
public:
    explicit EventsStandIn(std::shared_ptr<Journal> journal)
        : mJournal(std::move(journal))
    {
    }
    void init() override { }
    void onScheduleActivityArrived(const transport::AdapterActivity& a) override
    {
        mJournal->add(verbLine("schedule", a));
    }

private:
    std::shared_ptr<Journal> mJournal;
};

class SyncStandIn : public ISyncManager {
public:
    explicit SyncStandIn(std::shared_ptr<Journal> journal)
        : mJournal(std::move(journal))
    {
    }
    void init() override { }
    void deinit() override { mJournal->add("syncDeinit"); }
    void onPowerEvent(PowerEvent event) override { mJournal->add("power " + std::to_string(event)); }
    void onNetworkEvent(NetworkEvent event, NetworkEventArgs) override
    {
        mJournal->add("network " + std::to_string(static_cast<int>(event)));
    }
    SyncStatus getSyncStatus() const override
    {
        SyncStatus status;
        status.state = SyncStatus::InSync;
        return status;
    }
    void populateInternalInitialStateFromPersistencyAsync() override { mJournal->add("syncLoad"); }

private:
    std::shared_ptr<Journal> mJournal;
};

class StandInFactory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RoomsStandIn> rooms = std::make_shared<RoomsStandIn>(journal);
    std::shared_ptr<MessagesStandIn> messages = std::make_shared<MessagesStandIn>(journal);
    std::shared_ptr<SettingsStandIn> settings = std::make_shared<SettingsStandIn>(journal);
    std::shared_ptr<EventsStandIn> events = std::make_shared<EventsStandIn>(journal);
    std::shared_ptr<SyncStandIn> sync = std::make_shared<SyncStandIn>(journal);

    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        return messages;
    }

protected:
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return rooms; }
    std::shared_ptr<IRoomSettingsManager> createRoomSettingsManager() override { return settings; }
    std::shared_ptr<IScheduledEventManager> createScheduledEventManager() override { return events; }
    std::shared_ptr<ISyncManager> createSyncManager() override { return sync; }
};

// The service on the session's adapter, with the stand-in managers.
class TestService : public ConversationService {
public:
    TestService(teliq::handle<ICoreFramework> core, std::shared_ptr<ConversationAdapter> adapter)
        : ConversationService(std::move(core), ConversationServiceConfig())
        , mAdapter(std::move(adapter))
    {
    }
    std::shared_ptr<StandInFactory> factory;

protected:
    std::shared_ptr<IConversationAdapter> createAdapterInstance() override { return mAdapter; }
    std::shared_ptr<ConversationServiceFactory> createConversationFactoryInstance() override
    {
        factory = std::make_shared<StandInFactory>(getCoreFramework(),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(
                std::static_pointer_cast<ConversationService>(shared_from_this()))),
            teliq::handle<model::IConversationModel>(getConversationModel()),
            teliq::handle<IConversationAdapter>(std::static_pointer_cast<IConversationAdapter>(mAdapter)), getConfig());
        factory->rooms->model = getConversationModel();
        factory->messages->model = getConversationModel();
        factory->messages->service = std::static_pointer_cast<ConversationServiceBase>(
            std::static_pointer_cast<ConversationService>(shared_from_this()));
        return factory;
    }

private:
    std::shared_ptr<ConversationAdapter> mAdapter;
};

// Timers on a clock the test moves: advance() runs every timer that falls
// due on the way, in time order, and re-arms periodic ones.
class SteppedTimers : public ITimerManager, public std::enable_shared_from_this<SteppedTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t period, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, period, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t period, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, period, cb), weak_from_this());
    }
    uint64_t create(uint64_t delayMs, uint64_t period, const std::function<void()>& callback) override
    {
        std::lock_guard lock(mMutex);
        mTimers[++mNext] = {mNow + delayMs, period, callback};
        ++created;
        return mNext;
    }
    uint64_t create(uint64_t delayMs, uint64_t period, std::function<void()>&& callback) override
    {
        return create(delayMs, period, static_cast<const std::function<void()>&>(callback));
    }
    bool destroy(uint64_t id) override
    {
        std::lock_guard lock(mMutex);
        return mTimers.erase(id) > 0;
    }
    bool exists(uint64_t id) override
    {
        std::lock_guard lock(mMutex);
        return mTimers.count(id) > 0;
    }
    size_t live()
    {
        std::lock_guard lock(mMutex);
        return mTimers.size();
    }
    uint64_t now()
    {
        std::lock_guard lock(mMutex);
        return mNow;
    }
    // Moves the clock; callbacks run on the caller's thread, without the lock.
    void advance(uint64_t ms)
    {
        uint64_t end;
        {
            std::lock_guard lock(mMutex);
            end = mNow + ms;
        }
        while (true) {
            std::function<void()> due;
            {
                std::lock_guard lock(mMutex);
                auto next = mTimers.end();
                for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
                    if (it->second.due <= end && (next == mTimers.end() || it->second.due < next->second.due))
                        next = it;
                if (next == mTimers.end()) {
                    mNow = end;
                    return;
                }
                mNow = next->second.due;
                due = next->second.callback;
                if (next->second.period > 0)
                    next->second.due += next->second.period;
                else
                    mTimers.erase(next);
            }
            due();
        }
    }
    std::atomic<int> created{0};

private:
    struct Timer {
        uint64_t due;
        uint64_t period;
        std::function<void()> callback;
    };
    std::mutex mMutex;
    uint64_t mNow = 0;
    uint64_t mNext = 0;
    std::map<uint64_t, Timer> mTimers;
};

// Telemetry that also keeps every integer update, by "record/key".
class IntegerTelemetry : public Telemetry {
public:
    void updateInteger(
        const std::string& name, const std::string& id, const std::string& key, int value, bool flag) override
    {
        Telemetry::updateInteger(name, id, key, value, flag);
        std::lock_guard lock(mMutex);
        mUpdates.emplace_back(name + "/" + key, value);
    }
    int count(const std::string& what)
    {
        std::lock_guard lock(mMutex);
        int n = 0;
        for (const auto& [key, value] : mUpdates)
            n += key == what;
        return n;
    }
    // The last value; -1 when none.
    int value(const std::string& what)
    {
        std::lock_guard lock(mMutex);
        int last = -1;
        for (const auto& [key, value] : mUpdates)
            if (key == what)
                last = value;
        return last;
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<std::string, int>> mUpdates;
};

// What the service sees of the core: the session's, with settings of its
// own that record every write, and the broadcasts of the store's state.
class ServiceCore : public ManagerCore {
public:
    using ManagerCore::ManagerCore;
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)>) override
    {
        std::lock_guard lock(mMutex);
        auto found = mSettings.find(key);
        return found == mSettings.end() ? std::string() : found->second;
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool survive, SettingType type,
        std::function<void(int)>) override
    {
        std::lock_guard lock(mMutex);
        for (const auto& [key, value] : pairs) {
            mSettings[key] = value;
            writes.push_back(key + "=" + value + (survive ? " survive" : "") + " type" + std::to_string(type));
        }
    }
    void notifyDatabaseInitializationState(DatabaseInitializationState state) override
    {
        std::lock_guard lock(mMutex);
        states.push_back(static_cast<int>(state));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return stepped; }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(logins));
    }
    void set(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mMutex);
        mSettings[key] = value;
    }
    void erase(const std::string& key)
    {
        std::lock_guard lock(mMutex);
        mSettings.erase(key);
    }
    std::vector<std::string> writesSoFar()
    {
        std::lock_guard lock(mMutex);
        return writes;
    }
    std::vector<int> statesSoFar()
    {
        std::lock_guard lock(mMutex);
        return states;
    }
    std::shared_ptr<SteppedTimers> stepped = std::make_shared<SteppedTimers>();
    std::shared_ptr<IntegerTelemetry> logins = std::make_shared<IntegerTelemetry>();

private:
    std::vector<std::string> writes;
    std::vector<int> states;
    std::mutex mMutex;
    std::map<std::string, std::string> mSettings;
};

} // namespace svctest
