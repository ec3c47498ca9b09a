#include "core/runtime/Delegate.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using teliq::Delegate;

namespace {
struct Journal {
    std::mutex mutex;
    std::vector<std::string> names;
    void add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(names, {});
    }
};

struct Subscriber : std::enable_shared_from_this<Subscriber> {
    Subscriber(Journal& j, std::string n)
        : journal(j)
        , name(std::move(n))
    {
    }
    virtual ~Subscriber() = default;
    virtual void onEvent(int value) { journal.add(name + std::to_string(value)); }
    Journal& journal;
    std::string name;
};

struct Derived : Subscriber {
    using Subscriber::Subscriber;
    void onEvent(int value) override { journal.add("derived" + name + std::to_string(value)); }
};

using IntDelegate = Delegate<void(int)>;
} // namespace

TEST(Delegate, CallsLiveEntriesInOrderAndDropsGoneOwners)
{
    Journal journal;
    IntDelegate delegate;
    delegate(1); // nothing registered
    EXPECT_TRUE(delegate.getEntries().empty());

    auto a = std::make_shared<Subscriber>(journal, "A");
    auto b = std::make_shared<Subscriber>(journal, "B");
    auto c = std::make_shared<Derived>(journal, "C");
    delegate += a.get(), &Subscriber::onEvent;
    delegate.addEntry(IntDelegate::entry_from_lambda(
        b, std::function<void(int)>([&](int v) { journal.add("B" + std::to_string(v)); })));
    delegate += c.get(), &Subscriber::onEvent; // virtual dispatch
    delegate.addEntry(
        IntDelegate::Entry(std::function<void(int)>([&](int v) { journal.add("U" + std::to_string(v)); })));
    delegate += a.get(), &Subscriber::onEvent; // twice: called twice
    delegate(1);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"A1", "B1", "derivedC1", "U1", "A1"}));

    b.reset();
    delegate(2);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"A2", "derivedC2", "U2", "A2"}));
    EXPECT_EQ(delegate.getEntries().size(), 4u);

    a.reset();
    c.reset();
    delegate(3);
    EXPECT_EQ(journal.take(), std::vector<std::string>{"U3"}); // unowned entries stay
    EXPECT_EQ(delegate.getEntries().size(), 1u);
}

TEST(Delegate, OwnerDyingDuringAPassIsPassedOver)
{
    Journal journal;
    IntDelegate delegate;
    auto victim = std::make_shared<Subscriber>(journal, "V");
    auto killer = std::make_shared<Subscriber>(journal, "K");
    delegate.addEntry(IntDelegate::entry_from_lambda(killer, std::function<void(int)>([&](int) { victim.reset(); })));
    delegate += victim.get(), &Subscriber::onEvent;
    delegate.addEntry(
        IntDelegate::Entry(std::function<void(int)>([&](int v) { journal.add("U" + std::to_string(v)); })));
    delegate(5);
    EXPECT_EQ(journal.take(), std::vector<std::string>{"U5"});
    EXPECT_EQ(delegate.getEntries().size(), 2u);
}

TEST(Delegate, EntriesAddedDuringAPassRunFromTheNext)
{
    Journal journal;
    IntDelegate delegate;
    auto owner = std::make_shared<Subscriber>(journal, "O");
    bool added = false;
    delegate.addEntry(IntDelegate::entry_from_lambda(owner, std::function<void(int)>([&](int v) {
        journal.add("first" + std::to_string(v));
        if (!added) {
            added = true;
            delegate += owner.get(), &Subscriber::onEvent;
            delegate(v + 10); // raising again from inside is allowed
        }
    })));
    delegate(1);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"first1", "first11", "O11"}));
    delegate(2);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"first2", "O2"}));
}

TEST(Delegate, FailuresReachTheRaiser)
{
    Journal journal;
    IntDelegate delegate;
    auto owner = std::make_shared<Subscriber>(journal, "O");
    delegate.addEntry(IntDelegate::Entry(std::function<void(int)>([](int) { throw std::runtime_error("boom"); })));
    delegate += owner.get(), &Subscriber::onEvent;
    EXPECT_THROW(delegate(1), std::runtime_error);
    EXPECT_TRUE(journal.take().empty());
    EXPECT_EQ(delegate.getEntries().size(), 2u);

    IntDelegate empty;
    empty.addEntry(IntDelegate::Entry(std::function<void(int)>()));
    EXPECT_THROW(empty(1), std::bad_function_call);

    IntDelegate unowned;
    Subscriber stackObject(journal, "S");
    EXPECT_THROW((unowned += &stackObject, &Subscriber::onEvent), std::bad_weak_ptr);
    EXPECT_TRUE(unowned.getEntries().empty());
}

TEST(Delegate, FlagHandlersShareOneFlagAndGetTheirOwner)
{
    using Handlers = Delegate<void(bool&, const std::string&)>;
    Handlers handlers;
    Journal journal;
    auto mine = std::make_shared<Subscriber>(journal, "mine");
    auto other = std::make_shared<Subscriber>(journal, "other");
    for (const auto& state : {mine, other}) {
        handlers.addEntry(Handlers::entry_from_lambda2<Subscriber>(
            state, [&journal](const std::shared_ptr<Subscriber>& self, bool& handled, const std::string& call) {
                journal.add(self->name + (handled ? ":set" : ":clear"));
                if (self->name == call)
                    handled = true;
            }));
    }
    // The state machine walks the list itself with one flag.
    bool handled = false;
    for (const auto& entry : handlers.getEntries())
        entry.callback(entry.owner.lock(), handled, "mine");
    EXPECT_TRUE(handled);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"mine:clear", "other:set"}));
}

TEST(Delegate, RaisedFromTwoThreadsEachPassCallsEachEntryOnce)
{
    IntDelegate delegate;
    std::atomic<int> calls{0};
    auto owner = std::make_shared<int>(0);
    delegate.addEntry(IntDelegate::entry_from_lambda(owner, std::function<void(int)>([&](int) { ++calls; })));
    delegate.addEntry(IntDelegate::Entry(std::function<void(int)>([&](int) { ++calls; })));
    std::thread t1([&] {
        for (int i = 0; i < 500; ++i)
            delegate(i);
    });
    std::thread t2([&] {
        for (int i = 0; i < 500; ++i)
            delegate(i);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(calls.load(), 2000);
}
