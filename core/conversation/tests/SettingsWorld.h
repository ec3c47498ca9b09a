// The scheduled-event, message-flag and room-settings managers made by the
// real factory around the real conversation model on the session's keyed
// store, with the real adapter, key service and encrypted uploads of the
// local stand-in; the rooms manager is a stand-in that records its calls.
#pragma once

#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/MessageFlagsManager.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/conversation/RoomSettingsManager.h"
#include "core/conversation/ScheduledEventManager.h"
#include "core/conversation/tests/AvatarUploads.h"
#include "core/conversation/tests/ManagersWorld.h"
#include "core/model/MessageFlag.h"

namespace settingstest {

using mgrtest::Recorder;
using mgrtest::Session;
using mgrtest::Signal;

// The rooms manager: what it is asked to store and fetch.
class Rooms : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>& rooms) override
    {
        {
            std::lock_guard lock(mMutex);
            for (const auto& room : rooms)
                mPersisted.push_back(room ? room->getConversationId() : teliq::guid());
        }
        signal.notify();
    }
    void syncIndividualConversation(const teliq::guid& id, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            mSynced.push_back(id);
        }
        signal.notify();
    }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
    std::vector<teliq::guid> persisted()
    {
        std::lock_guard lock(mMutex);
        return mPersisted;
    }
    std::vector<teliq::guid> synced()
    {
        std::lock_guard lock(mMutex);
        return mSynced;
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mPersisted.clear();
        mSynced.clear();
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<teliq::guid> mPersisted;
    std::vector<teliq::guid> mSynced;
};

// The conversation model, telling when retention policies were stored.
class SignallingModel : public model::ConversationModel {
public:
    using ConversationModel::ConversationModel;
    RetentionPolicies addOrUpdateDataRetentionPolicies(const RetentionPolicies& policies, bool persist) override
    {
        auto changed = ConversationModel::addOrUpdateDataRetentionPolicies(policies, persist);
        ++policyUpdates;
        if (signal)
            signal->notify();
        return changed;
    }
    std::atomic<int> policyUpdates{0};
    Signal* signal = nullptr;
};

// The real adapter, whose room-picture posts can be answered with a service
// error code on an answer that is otherwise a success.
class CodedAdapter : public ConversationAdapter {
public:
    using ConversationAdapter::ConversationAdapter;
    void uploadRoomAvatar(const transport::AdapterUploadRoomAvatar& avatar, ResultCallback callback) override
    {
        const int32_t code = avatarServiceCode;
        ConversationAdapter::uploadRoomAvatar(avatar, [code, callback](const teliq::Result& result) {
            auto coded = result;
            if (code != 0 && !coded.errorHappened())
                coded.errorCode = code;
            callback(coded);
        });
    }
    std::atomic<int32_t> avatarServiceCode{0};
};

// Hands the adapter's flag events to the flags manager, as the conversation service does.
class FlagRelay : public IConversationAdapterCallback {
public:
    explicit FlagRelay(std::weak_ptr<MessageFlagsManager> flags)
        : mFlags(std::move(flags))
    {
    }
    void onActivityArrived(const transport::AdapterActivity&) override { }
    void onIsTypingArrived(const transport::AdapterIsTyping&) override { }
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged) override
    {
        if (auto target = mFlags.lock())
            target->onMessageFlagStateChanged(flags, flagged);
    }

private:
    std::weak_ptr<MessageFlagsManager> mFlags;
};

// The flag id changes the listeners hear of: (new, old).
class FlagIds : public callbacks::ConversationService {
public:
    void onFlagIdChanged(teliq::guid newId, teliq::guid previousId) override
    {
        {
            std::lock_guard lock(mMutex);
            mChanges.emplace_back(newId, previousId);
        }
        signal.notify();
    }
    std::vector<std::pair<teliq::guid, teliq::guid>> changes()
    {
        std::lock_guard lock(mMutex);
        return mChanges;
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<std::pair<teliq::guid, teliq::guid>> mChanges;
};

class Factory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>();

protected:
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return rooms; }
};

struct SettingsWorld {
    Session& session;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<SignallingModel> model;
    std::shared_ptr<Factory> factory;
    std::shared_ptr<FlagIds> flagIds = std::make_shared<FlagIds>();
    std::shared_ptr<FlagRelay> relay;
    std::shared_ptr<MessageFlagsManager> flags;
    std::shared_ptr<ScheduledEventManager> events;
    std::shared_ptr<RoomSettingsManager> settings;
    std::shared_ptr<MessagePipelineLink> pipeline;
    ContentUploads uploads;

    explicit SettingsWorld(Session& s)
        : session(s)
    {
        model = std::make_shared<SignallingModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
        model->signal = &recorder->signal;
        session.core->service->model = model;
        session.core->service->registerCallback(recorder);
        session.core->service->registerCallback(flagIds);
        const teliq::handle<ConversationServiceBase> service(
            std::static_pointer_cast<ConversationServiceBase>(session.core->service));
        const teliq::handle<model::IConversationModel> modelHandle(
            std::static_pointer_cast<model::IConversationModel>(model));
        factory = std::make_shared<Factory>(session.managerCoreHandle(), service, modelHandle, session.adapterHandle(),
            std::make_shared<ConversationServiceConfig>());
        factory->init();
        flags = std::dynamic_pointer_cast<MessageFlagsManager>(factory->getMessageFlagsManager().get_shared());
        events = std::dynamic_pointer_cast<ScheduledEventManager>(factory->getScheduledEventManager().get_shared());
        settings = std::dynamic_pointer_cast<RoomSettingsManager>(
            static_cast<const ConversationServiceFactory&>(*factory).getRoomSettingsManager().get_shared());

        uploads = makeContentUploads(session.managerCoreHandle(),
            std::static_pointer_cast<IConversationService>(session.core->service),
            std::static_pointer_cast<IConversationServiceFactory>(factory));
        pipeline = std::make_shared<MessagePipelineLink>(
            session.managerCoreHandle(), modelHandle, service, factory->getConversationEncryptionManager());
        pipeline->setContentSender(uploads.sender);
        flags->setMessagePipeline(pipeline);
        events->setMessagePipeline(pipeline);
        settings->setMessagePipeline(pipeline);
        relay = std::make_shared<FlagRelay>(flags);
        session.adapter->registerCallback(relay);
    }

    // Waits (bounded) until the condition holds, checked after each listener call.
    bool waitFor(const std::function<bool()>& condition) { return recorder->signal.waitFor(condition); }

    // A server room of the user and the peer, as the model holds it after a sync.
    std::shared_ptr<model::Conversation> addServerRoom(const teliq::guid& id, bool oneToOne = false)
    {
        const auto state = session.roomState(id);
        auto room = std::make_shared<model::Conversation>(id);
        room->isOneOnOne = oneToOne;
        if (state.is_object()) {
            room->setKmsResourceUrl(state.at("kmsResourceObjectUrl").as_string());
            room->setTitleEncryptionKeyUrl(state.at("defaultActivityEncryptionKeyUrl").as_string());
            room->setDefaultEncryptionKeyUrl(state.at("defaultActivityEncryptionKeyUrl").as_string());
        }
        room->setTitle("Room " + id.toTeliqString().substr(0, 4));
        model->addConversationToMemory(room);
        session.core->service->notifyOnConversationsAdded({room});
        recorder->clear();
        return room;
    }

    // A post of that user in the room, answered by the stand-in: its activity id.
    teliq::guid post(const teliq::guid& user, const teliq::guid& room, const std::string& text)
    {
        auto body = web::json::value::object();
        body["text"] = web::json::value::string(text);
        return teliq::guid(session.act(user, "post", room, body).at("id").as_string());
    }

    // The message of an activity, as the room holds it once fetched.
    std::shared_ptr<model::Message> addMessage(
        const std::shared_ptr<model::Conversation>& room, const teliq::guid& id, int64_t published = 1000)
    {
        auto message = std::make_shared<model::Message>(model::NormalMessage, id, "text", model::RichText,
            session.core->contacts->getContact(session.self, false), nullptr, std::string(), published, true, false,
            false, false, std::vector<model::SharedContent>{}, std::string());
        model->addMessagesToConversation(room, {message}, false, true, {}, {}, false);
        return room->getMessage(id);
    }
};

} // namespace settingstest
