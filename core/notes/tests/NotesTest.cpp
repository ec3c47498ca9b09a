// Notes against the stand-in's notes service over real HTTPS: the note JSON,
// the model, fetch, create with a key resource of its own, each change and
// its rollback, reassignments and their authorisations, and changes of one
// note running one after another. Keys, resources and authorisations come
// from the stand-in's key service through the real key pipeline and event
// channel (see KeyServiceProbe).
#include "NotesTestSupport.h"

#include "core/encryption/EncryptionService.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IEncryptionAdapterCallback.h"
#include "core/model/EncryptionKey.h"
#include "core/notes/NotesAdapter.h"
#include "core/notes/NotesModel.h"
#include "core/notes/NotesService.h"

#include <gtest/gtest.h>

#include <pplx/pplxtasks.h>

using namespace notestest;

namespace {

// The stand-in's key service through the real key pipeline, recording what
// the notes service asks of it: the users of each new resource and every
// authorisation change, in order. The stand-in cannot refuse one chosen
// request, so the refusal of a named change is made here; and key answers
// can be held back until the test lets them go.
class KeyServiceProbe : public IEncryptionService {
public:
    explicit KeyServiceProbe(std::shared_ptr<encryption::EncryptionService> service)
        : real(std::move(service))
    {
    }
    void ping(std::function<void(const teliq::Result&)> callback) override { real->ping(std::move(callback)); }
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string& context) override
    {
        auto gate = keyGate;
        real->getEncryptionToken(
            keyUrl,
            [callback, gate](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                if (!gate) {
                    callback(key, result);
                    return;
                }
                later([callback, gate, key, result] {
                    gate->wait();
                    callback(key, result);
                });
            },
            context);
    }
    bool decryptString(
        const std::string& encrypted, const std::shared_ptr<model::EncryptionKey>& key, std::string& output) override
    {
        return real->decryptString(encrypted, key, output);
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return real->encryptString(text, key);
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& scr, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return real->createContentDecrypter(scr, key);
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return real->createContentEncrypter(key);
    }
    void createResource(const std::vector<std::string>& ids, KmsMessageCallback callback) override
    {
        real->createResource(ids, std::move(callback));
    }
    void rotateKey(const std::string& uri, KmsMessageCallback callback) override
    {
        real->rotateKey(uri, std::move(callback));
    }
    void createResourceOnKms(const std::vector<std::string>& ids, KeyCallback callback) override
    {
        {
            std::lock_guard lock(mutex);
            resourceIds.push_back(ids);
        }
        real->createResourceOnKms(
            ids, [this, callback](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                if (key) {
                    std::lock_guard lock(mutex);
                    createdKeys.push_back(key->mKeyUri);
                }
                callback(key, result);
            });
    }
    void createAuthorisation(
        const std::string& resource, const std::vector<std::string>& ids, AuthorisationCallback callback) override
    {
        if (record("add", ids.empty() ? "" : ids[0], callback))
            real->createAuthorisation(resource, ids, std::move(callback));
    }
    void deleteAuthorisation(
        const std::string& resource, const std::string& id, AuthorisationCallback callback) override
    {
        if (record("remove", id, callback))
            real->deleteAuthorisation(resource, id, std::move(callback));
    }

    void sendKmsMessage(const std::string& message, AuthorisationCallback callback) override
    {
        {
            std::lock_guard lock(mutex);
            ++delivered;
        }
        real->sendKmsMessage(message, [this, callback](const std::string& answer, const teliq::Result& result) {
            {
                std::lock_guard lock(mutex);
                ++answered;
            }
            changed.notify();
            callback(answer, result);
        });
    }
    int answeredCount()
    {
        std::lock_guard lock(mutex);
        return answered;
    }

    std::vector<std::string> authorisations()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::string lastCreatedKey()
    {
        std::lock_guard lock(mutex);
        return createdKeys.empty() ? std::string() : createdKeys.back();
    }

    std::shared_ptr<encryption::EncryptionService> real;
    std::mutex mutex;
    std::vector<std::vector<std::string>> resourceIds;
    std::vector<std::string> createdKeys;
    std::vector<std::string> calls;
    int delivered = 0; // messages taken to the key service
    int answered = 0; // ... and answered (or failed)
    std::set<std::string> refused; // "add:<id>" or "remove:<id>"
    nettest::Signal changed;
    // When set, key answers wait for it.
    std::shared_ptr<std::shared_future<void>> keyGate;

private:
    // Records the change; false when it is refused here (answered on a task).
    bool record(const std::string& what, const std::string& id, const AuthorisationCallback& callback)
    {
        bool refuse;
        {
            std::lock_guard lock(mutex);
            calls.push_back(what + ":" + id);
            refuse = refused.count(what + ":" + id) > 0;
        }
        changed.notify();
        if (refuse)
            later([callback] {
                callback("", teliq::Result::FailedResult(encryption::error_codes::invalid_input, "", ""));
            });
        return !refuse;
    }
    static void later(std::function<void()> work)
    {
        pplx::create_task(std::move(work)).then([](pplx::task<void> done) {
            try {
                done.get();
            } catch (...) {
            }
        });
    }
};

// Every notification, in order, as text.
struct NotesListener : INotesServiceCallback {
    void onNotesArrived(std::vector<teliq::guid> ids) override { add("arrived", ids); }
    void onNotesChanged(std::vector<teliq::guid> ids) override { add("changed", ids); }
    void onNotesRemoved(std::vector<teliq::guid> ids) override { add("removed", ids); }
    void onNoteIdChanged(teliq::guid newId, teliq::guid oldId) override
    {
        events.add("id:" + newId.toTeliqString() + "<" + oldId.toTeliqString());
    }
    void add(const std::string& what, const std::vector<teliq::guid>& ids)
    {
        std::string text = what;
        for (const auto& id : ids)
            text += ":" + id.toTeliqString();
        events.add(text);
    }
    Inbox<std::string> events;
};

struct NotesStandIn : ::testing::Test {
    Session session;
    std::shared_ptr<KeyServiceProbe> keys;
    std::shared_ptr<NotesService> service;
    std::shared_ptr<NotesListener> listener = std::make_shared<NotesListener>();
    teliq::guid peer;
    teliq::guid other;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        ASSERT_NO_FATAL_FAILURE(startKeyService());
        peer = teliq::guid(session.cloud.createUser("peer@example.com").at("id").as_string());
        other = teliq::guid(session.cloud.createUser("other@example.com").at("id").as_string());
        // A note the stand-in seeds under a key of its own, readable by the user.
        session.admin("POST", "/admin/notes",
            json(R"({"user": ")" + session.self.toTeliqString() + R"(", "notes": [{"title": "Seeded", "assignee": ")"
                + session.self.toTeliqString() + R"("}]})"));
        service = makeService();
    }
    void TearDown() override
    {
        service.reset();
        session.core->setNetworkListener(nullptr);
        session.core->encryption.reset();
        keys.reset();
    }

    // The real key service over the session's event channel, negotiated.
    void startKeyService()
    {
        struct Ready : IEncryptionAdapterCallback {
            Signal signal;
            std::atomic<bool> ready{false};
            void onEphemeralKeyStateChanged(const teliq::Result& result) override
            {
                if (!result.errorHappened() && result.errorCode == 0)
                    ready = true;
                signal.notify();
            }
            void onKeyBound(const std::shared_ptr<model::EncryptionKey>&) override { }
            void onKeyDisallowed(const std::string&) override { }
        };
        auto ready = std::make_shared<Ready>();
        auto real = std::make_shared<encryption::EncryptionService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
        real->initService();
        real->adapter()->registerCallback(ready);
        keys = std::make_shared<KeyServiceProbe>(real);
        session.core->encryption = keys;
        std::weak_ptr<encryption::EncryptionService> weak = real;
        session.core->setNetworkListener([weak](NetworkEvent event) {
            if (auto live = weak.lock())
                live->onNetworkEventHappened(event, 0);
        });
        real->onNetworkEventHappened(HalcynConnectionRestored, 0); // the channel is up already
        ASSERT_TRUE(ready->signal.waitFor([&] { return ready->ready.load(); }));
    }
    void failKeyService(int times)
    {
        session.cloud.addFailure(json(R"({"method": "POST", "path": "/encryption/api/v1/kms/messages", "status": 400,
            "times": )"
            + std::to_string(times) + "}"));
    }

    std::shared_ptr<NotesService> makeService()
    {
        auto made = std::make_shared<NotesService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
        made->initService();
        made->registerCallback(listener);
        return made;
    }

    // Creates a note through the service and waits for the server's id.
    std::shared_ptr<model::Note> created(const std::string& title, const teliq::guid& assignee = {})
    {
        const size_t before = listener->events.values().size();
        auto note = service->createNote(title, teliq::guid(), assignee, 0, false);
        EXPECT_TRUE(note);
        EXPECT_TRUE(listener->events.waitCount(before + 3)); // arrived, id changed, changed
        EXPECT_FALSE(note->isProvisional);
        return note;
    }

    // The users the stand-in's key service authorises on the resource the key is bound to.
    std::vector<std::string> authorisedOn(const std::string& keyUri)
    {
        std::vector<std::string> users;
        const auto view = session.admin("GET", "/admin/kms", web::json::value::null());
        for (const auto& resource : view.at("resources").as_array()) {
            bool bound = false;
            for (const auto& key : resource.at("keyUris").as_array())
                bound = bound || key.as_string() == keyUri;
            if (!bound)
                continue;
            for (const auto& auth : resource.at("authorizations").as_array())
                users.push_back(auth.at("userId").as_string());
        }
        std::sort(users.begin(), users.end());
        return users;
    }
    static std::vector<std::string> sorted(std::vector<std::string> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Withdraws an authorisation behind the notes service's back; the key service's outcome.
    teliq::Result withdrawDirectly(const std::string& keyUri, const std::string& id)
    {
        auto outcome = std::make_shared<std::promise<teliq::Result>>();
        auto real = keys->real;
        real->deleteAuthorisation(keyUri, id, [real, outcome](const std::string& message, const teliq::Result& built) {
            if (built.errorHappened() || built.errorCode != 0) {
                outcome->set_value(built);
                return;
            }
            real->sendKmsMessage(
                message, [outcome](const std::string&, const teliq::Result& answer) { outcome->set_value(answer); });
        });
        auto future = outcome->get_future();
        if (future.wait_for(kWait) != std::future_status::ready)
            return teliq::Result::FailedResult(encryption::error_codes::key_retrieval_timeout, "", "");
        return future.get();
    }

    size_t eventCount() { return listener->events.values().size(); }
    std::string lastEvent() { return listener->events.values().back(); }
    void failNext(const std::string& method, int status = 500)
    {
        session.cloud.addFailure(json(R"({"method": ")" + method + R"(", "path_prefix": "/notes/tasks", "status": )"
            + std::to_string(status) + R"(, "times": 1})"));
    }
};

} // namespace

TEST(NotesJson, NoteItemsAreReadKeyByKey)
{
    struct Case {
        const char* json;
        float rank;
        bool complete;
        int64_t dueDate;
        bool nullId;
    };
    const std::vector<Case> cases = {
        {R"({"id": "6f1d2c3b-0000-4000-8000-00000000000a", "rank": 3, "complete": true, "dueDate": 5})", 3, true, 5,
            false},
        {R"({"rank": 1.5, "complete": "true", "dueDate": -5})", 0, false, 0, true},
        {R"({"rank": 4294967296, "dueDate": "not a time", "id": "nope"})", 0, false, -1, true},
        {R"({"dueDate": "2026-01-01T00:00:00.000Z"})", 0, false, 1767225600000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        transport::AdapterNote note;
        NotesAdapter::parseNoteItem(json(c.json), note);
        EXPECT_EQ(note.rank, c.rank);
        EXPECT_EQ(note.complete, c.complete);
        EXPECT_EQ(note.dueDate, c.dueDate);
        EXPECT_EQ(note.id.isNull(), c.nullId);
    }
}

TEST(NotesModel, ArrivalOrderReplacementIdsAndTheStore)
{
    OfflineSession offline;
    auto model = std::make_shared<model::NotesModel>(offline.handle(), offline.core->getDataWarehouse());
    const teliq::guid room = teliq::guid::generateGuid();
    auto make = [&](const std::string& id, const teliq::guid& assignee) {
        return std::make_shared<model::Note>(
            teliq::guid(id), room, assignee, teliq::guid(), "", "", true, "", id, 0.0f, false, 0, 0, 0, 0, 0);
    };
    const std::string a = "00000000-0000-4000-8000-00000000000a";
    const std::string b = "00000000-0000-4000-8000-00000000000b";
    model->addNotes({make(a, {}), make(b, {})}, false);
    auto replacement = make(a, {});
    model->addNotes({replacement}, true);
    auto notes = model->getNotes(room);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], replacement);
    EXPECT_TRUE(model->getNotes(teliq::guid()).empty()); // nobody signed in
    const std::string c = "00000000-0000-4000-8000-00000000000c";
    model->updateNoteId(teliq::guid(c), teliq::guid(a));
    EXPECT_EQ(model->getNote(teliq::guid(a)), nullptr);
    EXPECT_EQ(model->getNote(teliq::guid(c)), replacement);
    EXPECT_EQ(model->getNotes(room)[0]->getId(), teliq::guid(c));
    model->updateNoteId(teliq::guid(a), teliq::guid("00000000-0000-4000-8000-0000000000ff"));
    EXPECT_EQ(model->getNotes(room).size(), 2u);
    replacement->isBeingUpdated = true;
    auto copy = model::NotesModel::cloneNote(replacement);
    EXPECT_NE(copy, replacement);
    EXPECT_EQ(copy->getTitle(), a);
    EXPECT_FALSE(copy->isBeingUpdated);
    model->removeNote(teliq::guid(c));
    EXPECT_EQ(model->getNotes(room).size(), 1u);
}

TEST_F(NotesStandIn, CreateWithItsOwnKeyThenFetchAndDecrypt)
{
    auto note = created("Buy milk");
    EXPECT_EQ(note->getTitle(), "Buy milk");
    EXPECT_EQ(note->getAssigneeId(), session.self);
    EXPECT_EQ(note->getEncryptionKeyUrl(), keys->lastCreatedKey());
    EXPECT_EQ(note->getEncryptionKeyUrl().rfind("kms://", 0), 0u);
    {
        std::lock_guard lock(keys->mutex);
        ASSERT_EQ(keys->resourceIds.size(), 1u);
        EXPECT_EQ(keys->resourceIds[0], std::vector<std::string>{session.self.toTeliqString()});
    }
    const auto events = listener->events.values();
    EXPECT_EQ(events[0].substr(0, 8), "arrived:");
    EXPECT_EQ(events[1].substr(0, 3), "id:");
    EXPECT_EQ(events[2], "changed:" + note->getId().toTeliqString());
    const auto posts = session.cloud.requests("/notes/tasks");
    ASSERT_FALSE(posts.empty());
    const auto body = json(posts.back().body);
    // Sealed under the note's own key: only that key opens it.
    const std::string sealed = body.at("title").as_string();
    EXPECT_EQ(sealed.find("Buy milk"), std::string::npos);
    {
        std::promise<std::shared_ptr<model::EncryptionKey>> got;
        keys->real->getEncryptionToken(
            note->getEncryptionKeyUrl(),
            [&got](std::shared_ptr<model::EncryptionKey> key, const teliq::Result&) { got.set_value(key); }, "");
        auto future = got.get_future();
        ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
        const auto key = future.get();
        ASSERT_TRUE(key);
        std::string opened;
        ASSERT_TRUE(keys->real->decryptString(sealed, key, opened));
        EXPECT_EQ(opened, "Buy milk");
    }
    EXPECT_TRUE(body.at("conversationId").is_null());
    EXPECT_TRUE(body.at("dueDate").is_null());
    EXPECT_FALSE(body.at("complete").as_bool());
    EXPECT_FALSE(posts.back().header("Authorization").empty());

    // A second client fetches the user's notes: the one it can read is decrypted.
    auto second = makeService();
    const size_t before = eventCount();
    EXPECT_TRUE(second->getNotes(teliq::guid(), true).empty());
    ASSERT_TRUE(listener->events.waitCount(before + 2));
    auto fetched = second->getNote(note->getId());
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(listener->events.waitUntil([&] { return fetched->isDecrypted.load(); }));
    EXPECT_EQ(fetched->getTitle(), "Buy milk");
    const auto both = second->getNotes(teliq::guid(), false);
    EXPECT_EQ(both.size(), 2u);
    // The stand-in's own note opens with its key too.
    for (const auto& one : both) {
        if (one != fetched) {
            EXPECT_TRUE(listener->events.waitUntil([&] { return one->isDecrypted.load(); }));
            EXPECT_EQ(one->getTitle(), "Seeded");
        }
    }
}

TEST_F(NotesStandIn, ACreateRefusedAtTheKeyServiceOrTheServerIsTakenBack)
{
    for (const std::string& where : std::vector<std::string>{"keys", "server"}) {
        SCOPED_TRACE(where);
        if (where == "keys")
            failKeyService(1000);
        else
            failNext("POST");
        const size_t before = eventCount();
        auto note = service->createNote("Lost", teliq::guid(), teliq::guid(), 0, false);
        ASSERT_TRUE(listener->events.waitCount(before + 2));
        const auto events = listener->events.values();
        EXPECT_EQ(events[before], "arrived:" + note->getId().toTeliqString());
        EXPECT_EQ(events[before + 1], "removed:" + note->getId().toTeliqString());
        EXPECT_EQ(service->getNote(note->getId()), nullptr);
        session.cloud.clearFailures();
    }
    EXPECT_EQ(service->createNote("x", teliq::guid::generateGuid(), teliq::guid(), 0, false), nullptr);
}

TEST_F(NotesStandIn, EachChangeAndItsRollback)
{
    auto note = created("Plan");
    const teliq::guid id = note->getId();
    struct Case {
        std::string name;
        std::function<void()> change;
        std::function<bool()> changed; // the change is visible
        std::function<bool()> original; // the note as before
        const char* method;
    };
    const std::vector<Case> cases = {
        {"title", [&] { service->updateNoteTitle(id, "Plan B"); }, [&] { return note->getTitle() == "Plan B"; },
            [&] { return note->getTitle() == "Plan"; }, "PATCH"},
        {"due date", [&] { service->updateNoteDueDate(id, 1767225600000); },
            [&] { return note->dueDate == 1767225600000; }, [&] { return note->dueDate == 0; }, "PATCH"},
        {"complete", [&] { service->updateNoteIsComplete(id, true); },
            [&] { return note->isComplete && note->completedDate > 0; }, [&] { return !note->isComplete; }, "PATCH"},
        {"delete", [&] { service->deleteNote(id); }, [&] { return service->getNote(id) == nullptr; },
            [&] { return service->getNote(id) != nullptr && !note->isBeingRemoved; }, "DELETE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused first: the note comes back as it was, announced as arrived.
        failNext(c.method);
        size_t before = eventCount();
        c.change();
        ASSERT_TRUE(listener->events.waitCount(before + 1));
        ASSERT_TRUE(listener->events.waitUntil([&] { return lastEvent() == "arrived:" + id.toTeliqString(); }));
        EXPECT_TRUE(c.original());
        EXPECT_FALSE(note->isBeingUpdated);
        // Then confirmed.
        before = eventCount();
        c.change();
        ASSERT_TRUE(listener->events.waitCount(before + 2));
        ASSERT_TRUE(listener->events.waitUntil([&] { return c.changed() && !note->isBeingUpdated; }));
    }
    EXPECT_EQ(lastEvent(), "removed:" + id.toTeliqString());
}

TEST_F(NotesStandIn, ReassignmentsAuthoriseTheNewAssigneeAndTakeBackFailures)
{
    auto note = created("Share");
    const teliq::guid id = note->getId();
    auto waitIdle = [&] { return listener->events.waitUntil([&] { return !note->isBeingUpdated.load(); }); };
    const std::string peerText = peer.toTeliqString();
    const std::string otherText = other.toTeliqString();

    // From the creator to a peer: the peer is authorised, nobody withdrawn.
    const size_t start = eventCount();
    service->updateNoteAssigneeId(id, peer);
    ASSERT_TRUE(session.lines->waitCount("Successfully updated assigneeId", 1));
    // The success is logged before the answer is applied: wait for both announcements
    // (the change, then the answer) so that none comes after the count below.
    ASSERT_TRUE(listener->events.waitCount(start + 2));
    EXPECT_EQ(keys->authorisations(), std::vector<std::string>{"add:" + peerText});
    EXPECT_EQ(note->getAssigneeId(), peer);
    const std::string key = note->getEncryptionKeyUrl();
    const std::string selfText = session.self.toTeliqString();
    EXPECT_EQ(authorisedOn(key), sorted({selfText, peerText}));

    // Re-submitting the current assignee does nothing.
    const size_t before = eventCount();
    service->updateNoteAssigneeId(id, peer);
    EXPECT_TRUE(session.logs.capture->waitFor("Submitted assigneeId is the same"));
    EXPECT_EQ(eventCount(), before);

    // The withdrawal of the former assignee fails: the new one is withdrawn
    // again, the note rolls back and the server is not asked.
    {
        std::lock_guard lock(keys->mutex);
        keys->refused.insert("remove:" + peerText);
    }
    session.cloud.clearRequests();
    service->updateNoteAssigneeId(id, other);
    ASSERT_TRUE(session.logs.capture->waitFor("Failed to update KRO for note: " + id.toTeliqString()));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(note->getAssigneeId(), peer);
    EXPECT_EQ(keys->authorisations(),
        (std::vector<std::string>{"add:" + peerText, "add:" + otherText, "remove:" + peerText, "remove:" + otherText}));
    EXPECT_TRUE(session.cloud.requests("/notes/tasks").empty());
    EXPECT_EQ(authorisedOn(key), sorted({selfText, peerText}));
    {
        std::lock_guard lock(keys->mutex);
        keys->refused.clear();
    }

    // The server refuses the reassignment: the key-service changes are taken back.
    failNext("PATCH");
    service->updateNoteAssigneeId(id, other);
    ASSERT_TRUE(session.logs.capture->waitFor("Failed to update assigneeId for note: " + id.toTeliqString()));
    ASSERT_TRUE(keys->changed.waitFor([&] { return keys->authorisations().size() == 8; }));
    ASSERT_TRUE(listener->events.waitUntil([&] { return lastEvent() == "arrived:" + id.toTeliqString(); }));
    const auto calls = keys->authorisations();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 4, calls.end()),
        (std::vector<std::string>{"add:" + otherText, "remove:" + peerText, "add:" + peerText, "remove:" + otherText}));
    EXPECT_EQ(note->getAssigneeId(), peer);
    // The taking back is not waited for by the rollback: wait for its answers.
    ASSERT_TRUE(keys->changed.waitFor([&] { return keys->answeredCount() == 7; }));
    EXPECT_EQ(authorisedOn(key), sorted({selfText, peerText}));

    // Unassigning withdraws the assignee and adds nobody.
    service->updateNoteAssigneeId(id, teliq::guid());
    ASSERT_TRUE(session.lines->waitCount("Successfully updated assigneeId", 2));
    EXPECT_EQ(keys->authorisations().back(), "remove:" + peerText);
    EXPECT_TRUE(note->getAssigneeId().isNull());
    EXPECT_EQ(authorisedOn(key), std::vector<std::string>{selfText});
}

// The key service, not the message that asks it, decides: the success is
// reported once the new assignee can read the note's key and the former one
// no longer can.
TEST_F(NotesStandIn, AReassignmentIsDoneAtTheKeyServiceBeforeItIsReported)
{
    auto note = created("Hand over");
    const teliq::guid id = note->getId();
    const std::string key = note->getEncryptionKeyUrl();
    const std::string selfText = session.self.toTeliqString();
    const std::string peerText = peer.toTeliqString();
    const std::string otherText = other.toTeliqString();
    EXPECT_EQ(authorisedOn(key), std::vector<std::string>{selfText});

    service->updateNoteAssigneeId(id, peer);
    ASSERT_TRUE(session.lines->waitCount("Successfully updated assigneeId", 1));
    EXPECT_EQ(authorisedOn(key), sorted({selfText, peerText}));

    service->updateNoteAssigneeId(id, other);
    ASSERT_TRUE(session.lines->waitCount("Successfully updated assigneeId", 2));
    EXPECT_EQ(authorisedOn(key), sorted({selfText, otherText}));
    EXPECT_EQ(keys->authorisations(),
        (std::vector<std::string>{"add:" + peerText, "add:" + otherText, "remove:" + peerText}));
    {
        std::lock_guard lock(keys->mutex);
        EXPECT_EQ(keys->delivered, 3);
    }
    const auto patches = session.cloud.requests("/notes/tasks/");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(json(patches[1].body).at("assigneeId").as_string(), otherText);
}

// Refusals of the key service itself: the note rolls back and the notes
// service is not asked.
TEST_F(NotesStandIn, AnAuthorisationTheKeyServiceRefusesRollsTheReassignmentBack)
{
    const std::string selfText = session.self.toTeliqString();
    const std::string peerText = peer.toTeliqString();
    const std::string otherText = other.toTeliqString();

    // The user's own authorisation is gone: the key service refuses to add the peer.
    auto note = created("Locked");
    const teliq::guid id = note->getId();
    const std::string key = note->getEncryptionKeyUrl();
    const auto withdrawn = withdrawDirectly(key, selfText);
    ASSERT_FALSE(withdrawn.errorHappened() || withdrawn.errorCode != 0);
    session.cloud.clearRequests();
    service->updateNoteAssigneeId(id, peer);
    ASSERT_TRUE(session.logs.capture->waitFor("Failed to update KRO for note: " + id.toTeliqString()));
    ASSERT_TRUE(listener->events.waitUntil([&] { return lastEvent() == "arrived:" + id.toTeliqString(); }));
    EXPECT_EQ(note->getAssigneeId(), session.self);
    EXPECT_FALSE(note->isBeingUpdated);
    EXPECT_EQ(keys->authorisations(), std::vector<std::string>{"add:" + peerText});
    EXPECT_TRUE(authorisedOn(key).empty());
    EXPECT_TRUE(session.cloud.requests("/notes/tasks").empty());

    // The former assignee's authorisation is already gone: the key service
    // refuses the withdrawal after adding the new assignee, who is withdrawn again.
    auto shared = created("Shared", peer);
    const teliq::guid sharedId = shared->getId();
    const std::string sharedKey = shared->getEncryptionKeyUrl();
    EXPECT_EQ(authorisedOn(sharedKey), sorted({selfText, peerText}));
    const auto gone = withdrawDirectly(sharedKey, peerText);
    ASSERT_FALSE(gone.errorHappened() || gone.errorCode != 0);
    session.cloud.clearRequests();
    service->updateNoteAssigneeId(sharedId, other);
    ASSERT_TRUE(session.logs.capture->waitFor("Failed to update KRO for note: " + sharedId.toTeliqString()));
    ASSERT_TRUE(listener->events.waitUntil([&] { return lastEvent() == "arrived:" + sharedId.toTeliqString(); }));
    EXPECT_EQ(shared->getAssigneeId(), peer);
    const auto calls = keys->authorisations();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
        (std::vector<std::string>{"add:" + otherText, "remove:" + peerText, "remove:" + otherText}));
    EXPECT_EQ(authorisedOn(sharedKey), std::vector<std::string>{selfText});
    EXPECT_TRUE(session.cloud.requests("/notes/tasks").empty());
}

// A title change waits for its key; a due-date change of the same note waits
// behind it. The title is refused: only the title goes back, the confirmed
// due date stays.
TEST_F(NotesStandIn, ChangesOfOneNoteRunOneAfterAnother)
{
    auto note = created("Order");
    const teliq::guid id = note->getId();
    std::promise<void> release;
    keys->keyGate = std::make_shared<std::shared_future<void>>(release.get_future().share());
    session.cloud.clearRequests();
    failNext("PATCH");
    service->updateNoteTitle(id, "Reorder");
    service->updateNoteDueDate(id, 1767225600000);
    EXPECT_EQ(note->getTitle(), "Reorder");
    EXPECT_EQ(note->dueDate, 0); // not begun while the title change runs
    EXPECT_TRUE(session.cloud.requests("/notes/tasks").empty());
    release.set_value();
    ASSERT_TRUE(session.lines->waitCount("Successfully updated dueDate", 1));
    EXPECT_EQ(note->getTitle(), "Order");
    EXPECT_EQ(note->dueDate, 1767225600000);
    const auto patches = session.cloud.requests("/notes/tasks/");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_TRUE(json(patches[0].body).has_field("title"));
    EXPECT_TRUE(json(patches[1].body).has_field("dueDate"));
}

// A callback that throws is answered once: the exception is logged, never
// turned into a second call with the failure flag.
TEST_F(NotesStandIn, ACallbackThatThrowsIsCalledOnce)
{
    created("Once");
    auto adapter = std::make_shared<NotesAdapter>(
        handleOf(session.front), session.cloud.settings().at("notesServiceUrl").as_string());
    Inbox<bool> calls;
    adapter->getNotes(teliq::guid(), [&](const std::vector<transport::AdapterNote>& notes, bool failed) {
        calls.add(failed);
        if (!notes.empty())
            throw std::runtime_error("listener broke");
    });
    ASSERT_TRUE(calls.waitCount(1));
    ASSERT_TRUE(session.lines->waitCount("Exception during callback from getting notes: listener broke", 1));
    EXPECT_EQ(calls.values(), std::vector<bool>{false});
}

TEST(NotesAddress, WithoutAnHttpsAddressNothingIsSent)
{
    OfflineSession offline;
    auto adapter = std::make_shared<NotesAdapter>(handleOf(offline.front), "http://127.0.0.1:1/notes");
    Inbox<bool> calls;
    adapter->getNotes(
        teliq::guid(), [&](const std::vector<transport::AdapterNote>&, bool failed) { calls.add(failed); });
    adapter->updateNoteIsComplete(
        teliq::guid::generateGuid(), true, [&](const transport::AdapterNote&, bool failed) { calls.add(failed); });
    adapter->deleteNote(teliq::guid::generateGuid(), [&](bool failed) { calls.add(failed); });
    ASSERT_TRUE(calls.waitCount(3));
    EXPECT_EQ(calls.values(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(NotesAdapter::defaultServiceUrl().rfind("https://", 0), 0u);
}
