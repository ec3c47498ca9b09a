// The message manager's sending side at its edges: a service error code on
// a delivered answer, a failed key request while confirming, provisional
// rooms, and a manager that is gone before its answers arrive.
#include "core/conversation/tests/MessageManagerTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"

#include <gtest/gtest.h>

using namespace msgtest;

namespace {

// Posts answered as delivered but with a service error code, a shape the
// wire cannot give; nothing reaches the server.
class CodedAdapter : public ConversationAdapter {
public:
    using ConversationAdapter::ConversationAdapter;
    void sendMessage(const transport::AdapterActivity&, ActivitiesCallback callback) override
    {
        teliq::Result coded;
        coded.httpStatusCode = 200;
        coded.errorCode = 1409002;
        callback({}, coded);
    }
};

// The session's key service, failing the chosen requests by their order.
class FlakyKeys : public IEncryptionService {
public:
    explicit FlakyKeys(std::shared_ptr<IEncryptionService> real)
        : mReal(std::move(real))
    {
    }
    void ping(std::function<void(const teliq::Result&)> callback) override { mReal->ping(std::move(callback)); }
    void getEncryptionToken(const std::string& url, KeyCallback callback, const std::string& context) override
    {
        const int n = ++requests;
        if (n == failRequest) {
            callback(nullptr, teliq::Result::FailedResult(39015, "timeout", std::string()));
            return;
        }
        mReal->getEncryptionToken(
            url,
            [state = state, callback](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                callback(std::move(key), result);
                ++state->delivered;
                state->signal.notify();
            },
            context);
    }
    bool decryptString(
        const std::string& text, const std::shared_ptr<model::EncryptionKey>& key, std::string& out) override
    {
        return mReal->decryptString(text, key, out);
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return mReal->encryptString(text, key);
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& scr, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return mReal->createContentDecrypter(scr, key);
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return mReal->createContentEncrypter(key);
    }
    void createResource(const std::vector<std::string>& ids, KmsMessageCallback callback) override
    {
        mReal->createResource(ids, std::move(callback));
    }
    void rotateKey(const std::string& uri, KmsMessageCallback callback) override
    {
        mReal->rotateKey(uri, std::move(callback));
    }
    std::atomic<int> requests{0};
    std::atomic<int> failRequest{0};
    // Keys handed over, each after its callback returned; shared with the
    // callbacks, which may outlive this object.
    struct State {
        std::atomic<int> delivered{0};
        Signal signal;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

private:
    std::shared_ptr<IEncryptionService> mReal;
};

class FlakyCore : public mgrtest::ManagerCore {
public:
    FlakyCore(std::shared_ptr<mgrtest::SessionCore> session, std::shared_ptr<FlakyKeys> keys)
        : ManagerCore(std::move(session))
        , mKeys(std::move(keys))
    {
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(std::static_pointer_cast<IEncryptionService>(mKeys));
    }

private:
    std::shared_ptr<FlakyKeys> mKeys;
};

std::shared_ptr<model::Message> ownMessage(const std::shared_ptr<model::Conversation>& room, const teliq::guid& self)
{
    for (const auto& message : room->getMessages())
        if (message->sender && message->sender->getId() == self)
            return message;
    return nullptr;
}

bool submittedSendRecord(MessageWorld& world, const teliq::guid& id, mgrtest::Telemetry::Record& out)
{
    return world.telemetry().signal.waitFor([&] {
        for (const auto& record : world.telemetry().records("send_message_perf_record"))
            if (record.id == id.toTeliqString() && record.submitted) {
                out = record;
                return true;
            }
        return false;
    });
}

} // namespace

// A delivered answer with a service error code is a failure: the message is
// marked failed and the measurement fails with the code.
TEST(MessageManagerEdges, AServiceErrorCodeOnADeliveredAnswerFailsTheSend)
{
    Session session;
    session.makeAdapter
        = [](const auto& front, const auto& core) { return std::make_shared<CodedAdapter>(front, core); };
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    MessageWorld world(session);
    const auto seeded = session.seed(1, 0);
    auto room = world.addServerRoom(seeded.first.front(), {session.self, seeded.second});

    ASSERT_EQ(world.manager->sendMessage(room->getConversationId(), "coded", {}), MessageValidationResult::Valid);
    const auto id = ownMessage(room, session.self)->messageId;
    mgrtest::Telemetry::Record record;
    ASSERT_TRUE(submittedSendRecord(world, id, record));
    EXPECT_FALSE(record.success);
    EXPECT_EQ(record.fields.at("error_code"), "1409002");
    EXPECT_TRUE(room->getMessage(id)->isSendFailed);
    EXPECT_EQ(world.listener->count("id "), 0);
}

// A failed key request while confirming lets the next copy of the post
// confirm the message.
TEST(MessageManagerEdges, AFailedKeyRequestWhileConfirmingLetsTheNextCopyConfirm)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    auto keys = std::make_shared<FlakyKeys>(std::static_pointer_cast<IEncryptionService>(session.core->encryption));
    keys->failRequest = 2; // the send's key, then the first confirmation's
    auto core = std::make_shared<FlakyCore>(session.core, keys);
    MessageWorld world(session, core);
    const auto seeded = session.seed(1, 0);
    auto room = world.addServerRoom(seeded.first.front(), {session.self, seeded.second});

    ASSERT_EQ(world.manager->sendMessage(room->getConversationId(), "again", {}), MessageValidationResult::Valid);
    const auto temporaryId = ownMessage(room, session.self)->messageId;
    // The first copy's confirmation fails for want of the key; the second
    // copy of the post (answer or event channel) then confirms the message.
    ASSERT_TRUE(session.logs.capture->waitFor("unable to retrieve the encryption key"));
    ASSERT_TRUE(world.listener->waitFor("id "));
    EXPECT_FALSE(room->getMessage(temporaryId));
    EXPECT_EQ(room->getMessageCount(), 1u);
    EXPECT_EQ(world.listener->count("id "), 1);
}

// A provisional room is made real before the post; when that fails the
// message is failed and nothing is posted.
TEST(MessageManagerEdges, ProvisionalRooms)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    MessageWorld world(session);
    const auto seeded = session.seed(1, 0);
    const teliq::guid realId = seeded.first.front();

    auto provisional = std::make_shared<model::Conversation>(teliq::guid::generateGuid(), true);
    world.model->addConversationToMemory(provisional);
    world.factory->rooms->makeReal = [](const auto&, auto callback) { callback(true, teliq::guid(), 503); };
    ASSERT_EQ(
        world.manager->sendMessage(provisional->getConversationId(), "first", {}), MessageValidationResult::Valid);
    auto failed = ownMessage(provisional, session.self);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isSendFailed);
    mgrtest::Telemetry::Record record;
    ASSERT_TRUE(submittedSendRecord(world, failed->messageId, record));
    EXPECT_EQ(record.fields.at("http_status"), "503");
    EXPECT_TRUE(world.posts().empty());

    // Made real as a new room: the message moves there, is posted and
    // confirmed, and the provisional room is removed.
    auto second = std::make_shared<model::Conversation>(teliq::guid::generateGuid(), true);
    world.model->addConversationToMemory(second);
    std::shared_ptr<model::Conversation> real;
    world.factory->rooms->makeReal = [&](const auto&, auto callback) {
        real = world.addServerRoom(realId, {session.self, seeded.second});
        callback(false, realId, 0);
    };
    ASSERT_EQ(world.manager->sendMessage(second->getConversationId(), "second", {}), MessageValidationResult::Valid);
    ASSERT_TRUE(world.listener->waitFor("id "));
    ASSERT_TRUE(real);
    auto confirmed = ownMessage(real, session.self);
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(confirmed->isPendingSend);
    EXPECT_EQ(confirmed->encryptionKeyUrl, std::string()) << "a confirmed text keeps no key address";
    EXPECT_FALSE(world.model->getConversation(second->getConversationId()));
}

// Answers that arrive after the manager is gone change nothing.
TEST(MessageManagerEdges, AnswersAfterTheManagerIsGoneChangeNothing)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    auto keys = std::make_shared<FlakyKeys>(std::static_pointer_cast<IEncryptionService>(session.core->encryption));
    auto core = std::make_shared<FlakyCore>(session.core, keys);
    MessageWorld world(session, core);
    const auto seeded = session.seed(1, 0);
    auto room = world.addServerRoom(seeded.first.front(), {session.self, seeded.second});

    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "delay_ms": 500})");
    ASSERT_EQ(world.manager->sendMessage(room->getConversationId(), "late", {}), MessageValidationResult::Valid);
    const auto id = ownMessage(room, session.self)->messageId;
    // The key arrived and the post is on its way: the manager goes.
    ASSERT_TRUE(keys->state->signal.waitFor([&] { return keys->state->delivered.load() >= 1; }));
    world.manager.reset();
    world.factory.reset();
    ASSERT_TRUE(world.service->arrivals.wait()) << "the server's copy came back";
    auto message = room->getMessage(id);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isPendingSend);
    EXPECT_FALSE(message->isSendFailed);
    EXPECT_EQ(world.listener->count("id "), 0);
    EXPECT_EQ(world.listener->count("changed "), 0);
}
