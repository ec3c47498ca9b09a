// The conversation service's announcements to its listeners and the factory
// that wires the managers.
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/tests/ManagersTestSupport.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/MessageFlag.h"

using namespace mgrtest;

namespace {

std::shared_ptr<model::Conversation> roomOf(int n)
{
    return std::make_shared<model::Conversation>(
        teliq::guid("00000000-0000-4000-8000-00000000000" + std::to_string(n)));
}

std::shared_ptr<model::Message> messageOf(int n)
{
    auto message = std::make_shared<model::Message>();
    message->messageId = teliq::guid("10000000-0000-4000-8000-00000000000" + std::to_string(n));
    return message;
}

std::string ids(std::initializer_list<std::shared_ptr<model::Conversation>> rooms)
{
    std::vector<teliq::guid> out;
    for (const auto& room : rooms)
        out.push_back(room->getConversationId());
    return Recorder::join(out);
}

struct Notifications : ::testing::Test {
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<Recorder> first = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> second = std::make_shared<Recorder>();

    void SetUp() override
    {
        service->registerCallback(first);
        service->registerCallback(second);
    }
};

} // namespace

TEST_F(Notifications, RoomsAreAnnouncedArrivalFirstThenChanges)
{
    auto a = roomOf(1);
    auto b = roomOf(2);
    // Never announced: a change is dropped, not deferred.
    service->notifyOnConversationsChanged({a, b});
    EXPECT_TRUE(first->calls().empty());

    service->notifyOnConversationsAdded({a});
    service->notifyOnConversationsChanged({a, b});
    service->notifyOnConversationsAdded({});
    service->notifyOnConversationsRemoved({}, false);
    service->notifyOnConversationsRemoved({b->getConversationId()}, true);
    const std::vector<std::string> expected
        = {"arrived " + ids({a}), "changed " + ids({a}), "arrived []", "removed []", "removed " + ids({b}) + " user"};
    EXPECT_EQ(first->calls(), expected);
    EXPECT_EQ(second->calls(), expected);
}

TEST_F(Notifications, AChangeToldFromInsideTheArrivalIsDropped)
{
    class Echo : public Recorder {
    public:
        Service* service = nullptr;
        std::shared_ptr<model::Conversation> room;
        void onConversationsArrived(std::vector<teliq::guid> ids) override
        {
            Recorder::onConversationsArrived(ids);
            service->notifyOnConversationsChanged({room});
        }
    };
    auto echo = std::make_shared<Echo>();
    echo->service = service.get();
    echo->room = roomOf(3);
    service->registerCallback(echo);
    service->notifyOnConversationsAdded({echo->room});
    EXPECT_EQ(echo->count("changed"), 0);
    service->notifyOnConversationsChanged({echo->room});
    EXPECT_EQ(echo->count("changed"), 1);
}

TEST_F(Notifications, MessagesAreChangedOnlyOnceAnnouncedWhenAsked)
{
    auto room = roomOf(4);
    auto m1 = messageOf(1);
    auto m2 = messageOf(2);
    service->notifyOnMessagesArrived(room, {}, model::AlertType::Full);
    EXPECT_FALSE(m1->isAnnounced);
    service->notifyOnMessagesChanged(room, {m1, m2}, true);
    EXPECT_TRUE(first->calls().empty());

    service->notifyOnMessagesArrived(room, {m1}, model::AlertType::Visual);
    service->notifyOnMessagesChanged(room, {m1, m2}, true);
    service->notifyOnMessagesChanged(room, {m1, m2}, false);
    const std::string r = room->getConversationId().toTeliqString();
    const std::string i1 = m1->messageId.toTeliqString();
    const std::string i2 = m2->messageId.toTeliqString();
    EXPECT_EQ(first->calls(),
        (std::vector<std::string>{"messages " + r + " [" + i1 + "] 2", "messagesChanged " + r + " [" + i1 + "]",
            "messagesChanged " + r + " [" + i1 + "," + i2 + "]"}));
    EXPECT_TRUE(m1->isAnnounced);
    EXPECT_FALSE(m2->isAnnounced);
    // An updated copy takes the place of the announced message: still announced.
    auto copy = std::make_shared<model::Message>(*m1);
    service->notifyOnMessagesChanged(room, {copy}, true);
    EXPECT_EQ(first->count("messagesChanged"), 3);
}

TEST_F(Notifications, FlagsGoAsPairwiseListsAndTypersAsReaders)
{
    auto r1 = roomOf(5)->getConversationId();
    auto r2 = roomOf(6)->getConversationId();
    std::vector<std::shared_ptr<model::MessageFlag>> flags;
    for (auto [room, n] : std::vector<std::pair<teliq::guid, int>>{{r1, 1}, {r2, 2}, {r1, 3}})
        flags.push_back(std::make_shared<model::MessageFlag>(
            teliq::guid::generateGuid(), messageOf(n)->messageId, room, 0, false, false));
    service->notifyOnMessageFlagsChanged(flags, true);
    service->notifyOnMessageFlagsChanged(flags, false);
    service->notifyOnMessageFlagsChanged({}, true);
    service->notifyOnTypersChanged(r1);
    const std::string rooms = Recorder::join({r1, r2, r1});
    const std::string messages
        = Recorder::join({messageOf(1)->messageId, messageOf(2)->messageId, messageOf(3)->messageId});
    EXPECT_EQ(first->calls(),
        (std::vector<std::string>{"flagsAdded " + rooms + " " + messages, "flagsRemoved " + rooms + " " + messages,
            "readers " + r1.toTeliqString()}));
}

TEST_F(Notifications, GoneListenersAreSkippedAndAThrowingOneStopsNoOther)
{
    class Thrower : public Recorder {
    public:
        void onParticipantsStatusChanged(teliq::guid) override { throw std::runtime_error("listener fault"); }
    };
    auto thrower = std::make_shared<Thrower>();
    auto fresh = std::make_shared<model::Conversation>();
    service->registerCallback(thrower);
    auto third = std::make_shared<Recorder>();
    service->registerCallback(third);

    const auto id = roomOf(7)->getConversationId();
    service->notifyOnParticipantsStatusChanged(id);
    first.reset();
    service->notifyOnConversationErrorHappened(id, teliq::guid(), ConversationError::LeaveRoomFailed);
    EXPECT_EQ(second->calls(),
        (std::vector<std::string>{"participants " + id.toTeliqString(),
            "error " + id.toTeliqString() + " " + teliq::guid().toTeliqString() + " 5"}));
    EXPECT_EQ(third->calls(), second->calls());
}

namespace {

// The managers of later parts, recording when they were initialised and
// whether every manager existed by then.
struct InitLog {
    std::vector<std::string> order;
    bool allPresentAtFirstInit = false;
};

template <class Interface> class FakeManager : public Interface {
public:
    FakeManager(std::string name, std::shared_ptr<InitLog> log, std::function<bool()> allPresent)
        : mName(std::move(name))
        , mLog(std::move(log))
        , mAllPresent(std::move(allPresent))
    {
    }
    void init() override
    {
        if (mLog->order.empty())
            mLog->allPresentAtFirstInit = mAllPresent();
        mLog->order.push_back(mName);
    }

private:
    std::string mName;
    std::shared_ptr<InitLog> mLog;
    std::function<bool()> mAllPresent;
};

class FakeRooms : public IConversationsManager, public IConversationServiceManager {
public:
    explicit FakeRooms(std::shared_ptr<InitLog> log)
        : mLog(std::move(log))
    {
    }
    void init() override { mLog->order.push_back("conversations"); }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>&) override { }
    void syncIndividualConversation(const teliq::guid&, bool) override { }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }

private:
    std::shared_ptr<InitLog> mLog;
};

class FakeSettings : public IRoomSettingsManager, public IConversationServiceManager {
public:
    explicit FakeSettings(std::shared_ptr<InitLog> log)
        : mLog(std::move(log))
    {
    }
    void init() override { mLog->order.push_back("settings"); }
    void setNewConversationTitle(const std::shared_ptr<model::Conversation>&, const std::string&) override { }

private:
    std::shared_ptr<InitLog> mLog;
};

class FakeMessages : public FakeManager<IConversationMessageManager> {
public:
    using FakeManager::FakeManager;
    std::vector<std::shared_ptr<model::Message>> addFetchedActivities(
        const std::shared_ptr<model::Conversation>&, const std::vector<transport::AdapterActivity>&, bool) override
    {
        return {};
    }
};

class FakeShared : public FakeManager<ISharedContentManager> {
public:
    using FakeManager::FakeManager;
    void downloadSharedContent(const teliq::guid&, const teliq::guid&, int32_t, const std::string&) override { }
    int32_t sendContent(const teliq::guid&, const std::string&, const std::vector<model::MentionInfo>&,
        const std::vector<FileData>&) override
    {
        return 0;
    }
    void sendWhiteboard(const teliq::guid&, const std::string&, const std::vector<model::MentionInfo>&,
        const std::string&, const FileData&, bool) override
    {
    }
    void retrySendContent(const teliq::guid&, const std::shared_ptr<model::Message>&) override { }
    void encryptAndSendContent(const teliq::guid&, const std::shared_ptr<model::EncryptionKey>&,
        const std::vector<unsigned char>&, ContentCallback) override
    {
    }
    void retrieveSpaceAndUpload(const teliq::guid&, const std::vector<FileData>&, const teliq::guid&) override { }
};

class FakeFlags : public FakeManager<IMessageFlagsManager> {
public:
    using FakeManager::FakeManager;
    void handleConversationsRemoval(const std::vector<teliq::guid>&) override { }
};

class Factory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<InitLog> log = std::make_shared<InitLog>();

    std::function<bool()> allPresent()
    {
        return [this] {
            try {
                getConversationMessageManager().get_shared();
                getConversationEncryptionManager().get_shared();
                getMessageFlagsManager().get_shared();
                getMissingMessageManager().get_shared();
                getParticipantManager().get_shared();
                getRoomLifecycleManager().get_shared();
                static_cast<const ConversationServiceFactory*>(this)->getRoomSettingsManager().get_shared();
                getScheduledEventManager().get_shared();
                getSharedContentManager().get_shared();
                static_cast<const ConversationServiceFactory*>(this)->getConversationsManager().get_shared();
                getSyncManager().get_shared();
                return true;
            } catch (const teliq::expired_reference_exception&) {
                return false;
            }
        };
    }
    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        return std::make_shared<FakeMessages>("messages", log, allPresent());
    }

protected:
    std::shared_ptr<IMessageFlagsManager> createMessageFlagsManager() override
    {
        return std::make_shared<FakeFlags>("flags", log, allPresent());
    }
    std::shared_ptr<ISyncManager> createSyncManager() override
    {
        return std::make_shared<FakeManager<ISyncManager>>("sync", log, allPresent());
    }
    std::shared_ptr<IScheduledEventManager> createScheduledEventManager() override
    {
        return std::make_shared<FakeManager<IScheduledEventManager>>("scheduled", log, allPresent());
    }
    std::shared_ptr<ISharedContentManager> createSharedContentManager() override
    {
        return std::make_shared<FakeShared>("shared", log, allPresent());
    }
    std::shared_ptr<IRoomSettingsManager> createRoomSettingsManager() override
    {
        return std::make_shared<FakeSettings>(log);
    }
    std::shared_ptr<IConversationsManager> createConversationsManager() override
    {
        return std::make_shared<FakeRooms>(log);
    }
};

} // namespace

TEST(ConversationServiceFactory, MakesAllManagersBeforeInitialisingThemInOrder)
{
    auto session = std::make_shared<SessionCore>();
    auto core = std::make_shared<ManagerCore>(session);
    auto config = std::make_shared<ConversationServiceConfig>();
    EXPECT_EQ(config->roomActivitiesLimit, 20);
    EXPECT_EQ(config->messagesPageSize, 100);
    EXPECT_EQ(config->flagsBatchLimit, 200u);
    auto factory
        = std::make_shared<Factory>(teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(session->service)),
            teliq::handle<model::IConversationModel>(), teliq::handle<IConversationAdapter>(), config);
    EXPECT_THROW(factory->getRoomLifecycleManager().get_shared(), teliq::expired_reference_exception);

    factory->init();
    EXPECT_TRUE(factory->log->allPresentAtFirstInit);
    EXPECT_EQ(factory->log->order,
        (std::vector<std::string>{"flags", "sync", "scheduled", "shared", "settings", "conversations", "messages"}));
    EXPECT_TRUE(factory->allPresent()());
    // What the lower layers take from it.
    EXPECT_EQ(factory->getConversationService().get_shared().get(),
        static_cast<IConversationService*>(session->service.get()));
    EXPECT_NO_THROW(factory->getConversationChangeNotifier().get_shared());

    auto lifecycle = factory->getRoomLifecycleManager();
    auto missing = factory->getMissingMessageManager();
    factory.reset();
    EXPECT_THROW(lifecycle.get_shared(), teliq::expired_reference_exception);
    EXPECT_THROW(missing.get_shared(), teliq::expired_reference_exception);
}
