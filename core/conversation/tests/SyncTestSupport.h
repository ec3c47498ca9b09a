// Test support of the rooms and sync managers: the real factory with its real
// rooms and sync managers around the real conversation model on the
// session's keyed store, a message manager that turns fetched posts into
// plain messages, telemetry that keeps what each "sync_record" went through,
// and a listener of the syncing status. Every wait is bounded.
#pragma once

#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/ConversationsManager.h"
#include "core/conversation/SyncManager.h"
#include "core/conversation/tests/ManagersTestSupport.h"
#include "core/conversation/tests/ManagersWorld.h"
#include "core/model/Message.h"
#include "core/store/IDataWarehouse.h"

#include <atomic>

namespace synctest {

using mgrtest::Signal;

// Staged records with every step they went through.
class SyncTelemetry : public mgrtest::Telemetry {
public:
    struct Record {
        std::map<std::string, std::string> fields;
        std::vector<std::string> stamps;
        bool submitted = false;
        bool discarded = false;
        bool first = false;
    };

    void introduceEvent(const std::string& name, const std::string& id,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string&,
        model::TelemetryMetricCategory) override
    {
        std::lock_guard lock(mMutex);
        auto& record = mRecords[name + "/" + id];
        mOrder.push_back(name + "/" + id);
        for (const auto& [key, value] : node->fields())
            record.fields[key] = text(value);
    }
    void updateInteger(const std::string& name, const std::string& id, const std::string& key, int value, bool) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].fields[key] = std::to_string(value);
    }
    void updateString(
        const std::string& name, const std::string& id, const std::string& key, const std::string& value, bool) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].fields[key] = value;
    }
    void incrementIntegerByValue(
        const std::string& name, const std::string& id, const std::string& key, int amount, bool) override
    {
        std::lock_guard lock(mMutex);
        auto& field = mRecords[name + "/" + id].fields[key];
        field = std::to_string((field.empty() ? 0 : std::stoll(field)) + amount);
    }
    void stampStart(const std::string& name, const std::string& id, const std::string& key) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].stamps.push_back("start " + key);
    }
    void stampEnd(const std::string& name, const std::string& id, const std::string& key) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].stamps.push_back("end " + key);
    }
    void discardEvent(const std::string& name, const std::string& id) override
    {
        {
            std::lock_guard lock(mMutex);
            mRecords[name + "/" + id].discarded = true;
        }
        signal.notify();
    }
    void markEventSubmittable(const std::string& name, const std::string& id, bool first, bool, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            auto& record = mRecords[name + "/" + id];
            record.submitted = true;
            record.first = first;
        }
        signal.notify();
    }
    // The "sync_record" events in the order they were opened.
    std::vector<Record> syncRecords()
    {
        std::lock_guard lock(mMutex);
        std::vector<Record> out;
        for (const auto& key : mOrder)
            if (key.rfind("sync_record/", 0) == 0)
                out.push_back(mRecords[key]);
        return out;
    }
    // Waits (bounded) until every opened record is submitted or discarded:
    // a submission follows the store write queued at the report.
    bool allClosed()
    {
        return signal.waitFor([&] { return closed(); });
    }
    bool closed()
    {
        for (const auto& record : syncRecords())
            if (!record.submitted && !record.discarded)
                return false;
        return true;
    }

private:
    std::mutex mMutex;
    std::map<std::string, Record> mRecords;
    std::vector<std::string> mOrder;
};

// The managers' core: the session's, with the application events recorded.
class SyncCore : public mgrtest::ManagerCore {
public:
    using ManagerCore::ManagerCore;
    void onApplicationEventHappened(ApplicationEvent event) override
    {
        {
            std::lock_guard lock(mMutex);
            mEvents.push_back(event);
        }
        signal.notify();
    }
    std::vector<ApplicationEvent> events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return session->getDataWarehouse(); }

    std::shared_ptr<mgrtest::SessionCore> session;
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<ApplicationEvent> mEvents;
};

// Fetched posts become plain messages of the room, kept in memory; the
// rooms manager writes them to the store with the merge.
class FetchedMessages : public IConversationMessageManager {
public:
    explicit FetchedMessages(std::weak_ptr<model::IConversationModel> model)
        : mModel(std::move(model))
    {
    }
    void init() override { }
    std::vector<std::shared_ptr<model::Message>> addFetchedActivities(const std::shared_ptr<model::Conversation>& room,
        const std::vector<transport::AdapterActivity>& activities, bool) override
    {
        ++pages;
        auto model = mModel.lock();
        if (!model || !room)
            return {};
        std::vector<std::shared_ptr<model::Message>> messages;
        for (const auto& activity : activities) {
            if (activity.type != transport::ActivityType::POST)
                continue;
            auto message = std::make_shared<model::Message>();
            message->messageId = activity.activityId;
            message->text = activity.content;
            message->publishedTime = activity.published;
            message->encryptionKeyUrl = activity.encryptionUrlForActivity;
            message->sender = std::make_shared<model::Contact>(activity.actor.id);
            messages.push_back(message);
        }
        return model->addMessagesToConversation(room, messages, false, false, {}, {}, false);
    }
    std::atomic<int> pages{0};

private:
    std::weak_ptr<model::IConversationModel> mModel;
};

class SyncFactory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<IConversationMessageManager> messages;
    std::shared_ptr<mgrtest::FlagsManager> flags = std::make_shared<mgrtest::FlagsManager>();

    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        return messages;
    }

protected:
    std::shared_ptr<IMessageFlagsManager> createMessageFlagsManager() override { return flags; }
};

// The syncing-status changes the listeners were told, in order.
class StatusListener : public mgrtest::Recorder {
public:
    void onSyncingStatusChanged(bool syncing) override
    {
        {
            std::lock_guard lock(mMutex);
            mStatus.push_back(syncing);
        }
        if (onStatus)
            onStatus(syncing);
        signal.notify();
    }
    std::vector<bool> status()
    {
        std::lock_guard lock(mMutex);
        return mStatus;
    }
    // Waits until the listeners were told n times that syncing ended.
    bool waitForEnds(int n)
    {
        return signal.waitFor([&] {
            const auto all = status();
            return std::count(all.begin(), all.end(), false) >= n;
        });
    }
    std::function<void(bool)> onStatus;

private:
    std::mutex mMutex;
    std::vector<bool> mStatus;
};

struct SyncWorld {
    mgrtest::Session& session;
    std::shared_ptr<SyncCore> core;
    std::shared_ptr<SyncTelemetry> telemetry = std::make_shared<SyncTelemetry>();
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<SyncFactory> factory;
    std::shared_ptr<StatusListener> listener = std::make_shared<StatusListener>();
    std::shared_ptr<FetchedMessages> messages;
    std::shared_ptr<SyncManager> sync;
    std::shared_ptr<ConversationsManager> rooms;

    explicit SyncWorld(mgrtest::Session& s)
        : session(s)
    {
        core = std::make_shared<SyncCore>(session.core);
        core->session = session.core;
        core->telemetry = telemetry;
        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
        session.core->service->model = model;
        session.core->service->registerCallback(listener);
        factory = std::make_shared<SyncFactory>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)),
            teliq::handle<ConversationServiceBase>(
                std::static_pointer_cast<ConversationServiceBase>(session.core->service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            session.adapterHandle(), std::make_shared<ConversationServiceConfig>());
        messages = std::make_shared<FetchedMessages>(model);
        factory->messages = messages;
        factory->init();
        sync = std::dynamic_pointer_cast<SyncManager>(factory->getSyncManager().get_shared());
        rooms = std::dynamic_pointer_cast<ConversationsManager>(factory->getConversationsManager().get_shared());
    }

    ~SyncWorld()
    {
        if (sync)
            sync->deinit();
    }

    mgrtest::ManualTimers& timers() { return *core->timers; }

    // The event channel reports itself connected; waits for the cycle it starts to end.
    bool connectAndSync(NetworkEventArgs args, int endsBefore)
    {
        sync->onNetworkEvent(HalcynConnectionRestored, args);
        const bool ended = listener->waitForEnds(endsBefore + 1);
        if (!ended) {
            for (const auto& line : session.logs.capture->lines())
                if (line.rfind("Trace", 0) != 0)
                    ADD_FAILURE() << line;
        }
        return ended;
    }
    int ends()
    {
        const auto all = listener->status();
        return int(std::count(all.begin(), all.end(), false));
    }

    // The room-list requests sent so far (the path ends with "conversations").
    std::vector<localcloud::RecordedRequest> listRequests()
    {
        std::vector<localcloud::RecordedRequest> out;
        for (auto& request : session.cloud.requests("/conversation/api/v1/conversations"))
            if (request.method == "GET" && request.path == "/conversation/api/v1/conversations")
                out.push_back(std::move(request));
        return out;
    }

    // The stored conversation mark, read from a fresh store object on the same keyed files.
    long storedMark()
    {
        if (!session.reopenStore())
            return -1;
        return session.core->store->getHighWaterMark(HighWaterMark::Conversation);
    }
};

inline std::string queryValue(const std::string& query, const std::string& name)
{
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = query.find(key, at)) != std::string::npos) {
        if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?') {
            const size_t end = query.find('&', at);
            return query.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
        }
        at += key.size();
    }
    return {};
}

} // namespace synctest
