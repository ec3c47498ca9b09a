#include "core/runtime/EnumSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
enum class Track { Local = 1, Remote = 2, Aux1 = 3, Aux2 = 4, Aux3 = 5, Aux4 = 6, LocalShare = 7, RemoteShare = 8 };

struct Contact {
    explicit Contact(std::string n, int* destroyed_ = nullptr)
        : name(std::move(n))
        , destroyed(destroyed_)
    {
    }
    virtual ~Contact()
    {
        if (destroyed)
            ++*destroyed;
    }
    std::string name;
    int* destroyed;
};
struct Member : Contact {
    using Contact::Contact;
};

using Contacts = teliq::enum_set<std::shared_ptr<Contact>, Track, Track::Remote, Track::Aux4,
    teliq::storage::atomic<std::shared_ptr<Contact>>>;
using Sinks = teliq::enum_set<Contact*, Track, Track::Local, Track::RemoteShare, teliq::storage::plain<Contact*>>;
} // namespace

TEST(EnumSet, OutOfRangeKeysReadEmptyAndStoreNothing)
{
    Contacts contacts;
    for (int key = 0; key <= 9; ++key)
        EXPECT_EQ(contacts.get(Track(key)), nullptr) << key;

    auto alice = std::make_shared<Member>("alice");
    EXPECT_EQ(contacts.set(Track::Local, alice), nullptr); // below the range
    EXPECT_EQ(contacts.set(Track::LocalShare, alice), nullptr);
    for (int key = 0; key <= 9; ++key)
        EXPECT_EQ(contacts.get(Track(key)), nullptr) << key;
    EXPECT_EQ(alice.use_count(), 1);
}

TEST(EnumSet, SetReturnsTheStoredValueAndClearReleases)
{
    int destroyed = 0;
    Contacts contacts;
    auto bob = std::make_shared<Contact>("bob", &destroyed);
    EXPECT_EQ(contacts.set(Track::Remote, bob), bob);
    EXPECT_EQ(contacts.set(Track::Aux4, std::make_shared<Member>("carol", &destroyed))->name, "carol");
    EXPECT_EQ(contacts.get(Track::Remote), bob);
    EXPECT_EQ(contacts.set(Track::Remote, std::shared_ptr<Contact>()), nullptr);
    EXPECT_EQ(contacts.get(Track::Remote), nullptr);
    contacts.set(Track::Remote, bob);
    bob.reset();
    EXPECT_EQ(destroyed, 0);
    contacts.clear(); // objects only the set held go now
    EXPECT_EQ(destroyed, 2);
    for (int key = 2; key <= 6; ++key)
        EXPECT_EQ(contacts.get(Track(key)), nullptr);
}

TEST(EnumSet, SlotsAreSafeFromManyThreads)
{
    Contacts contacts;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const auto key = Track(2 + (i + t) % 5);
                auto value = contacts.set(key, std::make_shared<Contact>(std::to_string(t)));
                auto read = contacts.get(key);
                if (read && read->name.empty())
                    ++bad;
                if (i % 100 == 0)
                    contacts.clear();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(EnumSet, PlainStorageOwnsItsObjects)
{
    int destroyed = 0;
    {
        Sinks sinks;
        for (int key = 1; key <= 8; ++key)
            sinks.set(Track(key), new Contact("sink" + std::to_string(key), &destroyed));
        EXPECT_EQ(sinks[Track::RemoteShare]->name, "sink8");
        EXPECT_EQ(sinks.get(Track(0)), nullptr);
        EXPECT_EQ(sinks.get(Track(9)), nullptr);
        sinks.set(Track::Local, new Contact("replacement", &destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 9);
}
