#include "core/runtime/NotificationHelper.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
struct IListener {
    virtual ~IListener() = default;
    virtual void onEvent(const std::string& what) = 0;
};

struct Listener : IListener {
    explicit Listener(std::vector<std::string>& journal_, std::string name_)
        : journal(journal_)
        , name(std::move(name_))
    {
    }
    void onEvent(const std::string& what) override { journal.push_back(name + ":" + what); }
    std::vector<std::string>& journal;
    std::string name;
};

struct Registry : NotificationHelper<IListener> {
    int erased = 0;
    void fire(const std::string& what)
    {
        fireNotification([&](const std::shared_ptr<IListener>& l) { l->onEvent(what); });
    }

protected:
    void callbackErased(const std::weak_ptr<IListener>&) override { ++erased; }
};

struct KeyedRegistry : StringAssociativeNotificationHelper<IListener> {
    void fire(const std::string& key)
    {
        fireNotification([&](const std::shared_ptr<IListener>& l) { l->onEvent(key); }, key);
    }
};
} // namespace

TEST(NotificationHelper, CallsLiveListenersOnceInRegistrationOrder)
{
    std::vector<std::string> journal;
    Registry registry;
    registry.fireNotification(nullptr); // empty registry: nothing is called, not even the empty action
    auto a = std::make_shared<Listener>(journal, "a");
    auto b = std::make_shared<Listener>(journal, "b");
    registry.registerCallback(a);
    registry.registerCallback(b);
    registry.registerCallback(a);
    registry.registerCallback(nullptr);
    registry.fire("1");
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1"}));

    // A gone listener is reported once and dropped; a new one joins behind.
    a.reset();
    auto c = std::make_shared<Listener>(journal, "c");
    registry.registerCallback(c);
    journal.clear();
    registry.fire("2");
    registry.fire("3");
    EXPECT_EQ(journal, (std::vector<std::string>{"b:2", "c:2", "b:3", "c:3"}));
    EXPECT_EQ(registry.erased, 1);

    // A filter chooses; an empty action fails when a listener would be called.
    journal.clear();
    registry.fireNotification([&](const std::shared_ptr<IListener>& l) { l->onEvent("f"); },
        [&](const std::weak_ptr<IListener>& l) { return l.lock() == c; });
    EXPECT_EQ(journal, std::vector<std::string>{"c:f"});
    EXPECT_THROW(registry.fireNotification(nullptr), std::bad_function_call);
}

TEST(NotificationHelper, ListenersMayRegisterAndDieDuringAFire)
{
    std::vector<std::string> journal;
    Registry registry;
    auto late = std::make_shared<Listener>(journal, "late");
    auto victim = std::make_shared<Listener>(journal, "victim");
    struct Registrar : IListener {
        std::function<void()> work;
        void onEvent(const std::string&) override { work(); }
    };
    auto registrar = std::make_shared<Registrar>();
    registrar->work = [&] {
        registry.registerCallback(late); // called from the next fire on
        victim.reset(); // skipped in this fire, reported at the next
    };
    registry.registerCallback(registrar);
    registry.registerCallback(victim);
    registry.fire("1");
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(registry.erased, 0);
    registry.fire("2");
    EXPECT_EQ(journal, std::vector<std::string>{"late:2"});
    EXPECT_EQ(registry.erased, 1);
}

TEST(NotificationHelper, KeyedFireReachesExactKeysOnly)
{
    std::vector<std::string> journal;
    KeyedRegistry registry;
    auto conversation = std::make_shared<Listener>(journal, "conv");
    auto empty = std::make_shared<Listener>(journal, "emptyKey");
    auto none = std::make_shared<Listener>(journal, "noKeys");
    registry.registerCallback(conversation, {"conversation", "calendar"});
    registry.registerCallback(empty, {""});
    registry.registerCallback(none, {});
    struct Case {
        std::string key;
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {"conversation", {"conv:conversation"}},
        {"conversation.activity", {}},
        {"Conversation", {}},
        {"", {"emptyKey:"}},
        {"room", {}},
    };
    for (const auto& c : cases) {
        journal.clear();
        registry.fire(c.key);
        EXPECT_EQ(journal, c.reached) << c.key;
    }

    // Registering again replaces the keys and adds no second entry.
    registry.registerCallback(conversation, {"room"});
    journal.clear();
    registry.fire("calendar");
    registry.fire("room");
    EXPECT_EQ(journal, std::vector<std::string>{"conv:room"});

    // A gone listener's keys leave at the next fire; a newcomer has only its own.
    conversation.reset();
    registry.fire("room");
    auto fresh = std::make_shared<Listener>(journal, "fresh");
    registry.registerCallback(fresh, {"notes"});
    journal.clear();
    registry.fire("room");
    registry.fire("notes");
    EXPECT_EQ(journal, std::vector<std::string>{"fresh:notes"});
}

TEST(NotificationHelper, FiresFromManyThreads)
{
    struct Counter : IListener {
        std::atomic<int> count{0};
        void onEvent(const std::string&) override { ++count; }
    };
    Registry registry;
    auto counter = std::make_shared<Counter>();
    registry.registerCallback(counter);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                auto passer = std::make_shared<Counter>();
                registry.registerCallback(passer); // registered, then gone
                registry.fire("x");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter->count.load(), 1000);
    registry.fire("y");
    EXPECT_EQ(counter->count.load(), 1001);
    EXPECT_EQ(registry.erased, 1000);
}
