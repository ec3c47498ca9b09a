// The image scheduler's ordering rules, its offline parking, its expiry on a
// timer, and the flat hand-over of waiting items; the adapter and the key
// service are scripted so that requests stay open until the test ends them.
#include "ImageTestSupport.h"

#include "core/model/Message.h"
#include "core/network/NetworkEvent.h"

#include <sstream>

using namespace imagetest;

namespace {

// Runs scripted operations against the scheduler and logs which requests start.
struct SchedulerScript {
    ImageWorld world{false};
    std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
    std::mutex mutex;
    std::vector<std::string> started;
    std::map<std::string, int> answered;

    SchedulerScript()
    {
        world.service->useAdapter(adapter);
        world.core->encryption->hold = true;
        adapter->onUrls = [this](const std::vector<transport::AvatarWithSize>& wanted) {
            std::ostringstream name;
            name << "A" << number(wanted.front().uuid) << (wanted.front().size == 240 ? "L" : "");
            if (wanted.size() > 1)
                name << "x" << wanted.size();
            log(name.str());
        };
        world.core->encryption->onRequest
            = [this](const std::string& keyUrl) { log("T" + keyUrl.substr(std::string("kms://t").size())); };
    }
    static int number(const teliq::guid& id) { return std::stoi(id.toTeliqString().substr(24), nullptr, 16); }
    void log(const std::string& name)
    {
        std::lock_guard lock(mutex);
        started.push_back(name);
    }
    WorkItem::Callback counter(const std::string& name)
    {
        return [this, name](const std::shared_ptr<model::Image>&) {
            std::lock_guard lock(mutex);
            ++answered[name];
        };
    }
    void avatar(int n, model::ImageSize size = model::ImageSize::Small)
    {
        world.service->getImageAsync(
            id(n, 5), nullptr, teliq::guid(), 0, true, size, true, counter("A" + std::to_string(n)));
    }
    void thumbnail(int n)
    {
        auto message = std::make_shared<model::Message>();
        message->messageId = id(n, 3);
        message->encryptionKeyUrl = "kms://t" + std::to_string(n);
        model::SharedContent content;
        content.contentId = id(n, 7);
        message->sharedContents = std::vector<model::SharedContent>{content};
        world.service->getImageAsync(
            id(n, 7), message, id(1, 2), 0, true, model::ImageSize::Small, true, counter("T" + std::to_string(n)));
    }
    void run(const std::string& op)
    {
        std::istringstream in(op);
        std::string verb;
        in >> verb;
        std::string range;
        in >> range;
        int first = 0;
        int last = 0;
        if (!range.empty()) {
            const auto dash = range.find('-');
            first = std::stoi(range.substr(0, dash));
            last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        }
        for (int n = first; n <= last; ++n) {
            if (verb == "A")
                avatar(n);
            else if (verb == "AL")
                avatar(n, model::ImageSize::Large);
            else if (verb == "T")
                thumbnail(n);
            else if (verb == "endA")
                EXPECT_TRUE(adapter->failUrlsOf(id(n, 5))) << op;
            else if (verb == "endT")
                EXPECT_TRUE(world.core->encryption->failHeld("kms://t" + std::to_string(n))) << op;
            else if (verb == "offline")
                world.core->connected = false;
            else if (verb == "online")
                world.core->connected = true;
            else if (verb == "restore")
                world.service->onNetworkEventHappened(HalcynConnectionRestored, 0);
            else if (verb == "lost")
                world.service->onNetworkEventHappened(HalcynConnectionLost, 0);
        }
    }
};

std::vector<std::string> expand(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        const auto dash = word.find('-');
        if (dash == std::string::npos) {
            out.push_back(word);
            continue;
        }
        const char kind = word[0];
        for (int n = std::stoi(word.substr(1, dash - 1)); n <= std::stoi(word.substr(dash + 1)); ++n)
            out.push_back(std::string(1, kind) + std::to_string(n));
    }
    return out;
}

} // namespace

TEST(ImageScheduler, OrderingRules)
{
    struct Case {
        std::string name;
        std::vector<std::string> ops;
        std::string started;
        size_t pending;
        size_t holding;
        size_t offline;
    };
    const std::vector<Case> cases{
        {"an eleventh avatar waits; three single thumbnails take the overflow slots; a fourth waits",
            {"A 1-11", "T 1-4"}, "A1-10 T1 T2 T3", 13, 2, 0},
        {"a freed slot goes to the waiting thumbnail first; avatars need fewer than ten under way",
            {"A 1-11", "T 1-4", "endT 1", "endT 2", "endA 1-2"}, "A1-10 T1 T2 T3 T4", 10, 1, 0},
        {"avatars start once fewer than ten are under way", {"A 1-11", "T 1-4", "endT 1-2", "endA 1-2", "endT 3"},
            "A1-10 T1 T2 T3 T4 A11", 10, 0, 0},
        {"waiting T2, T1, A1, A2 leave as T2, T1, then A1 with A2",
            {"A 101-110", "T 101-103", "A 1-2", "T 1-2", "endT 101", "endT 102", "endT 103", "endT 2", "endT 1",
                "endA 101"},
            "A101-110 T101 T102 T103 T2 T1 A1x2", 10, 0, 0},
        {"only thumbnails waiting: the oldest leaves first", {"A 101-110", "T 101-103", "T 1-2", "endT 101"},
            "A101-110 T101 T102 T103 T1", 13, 1, 0},
        {"sixty waiting avatars: fifty leave in one request", {"A 1-70", "endA 1"}, "A1-10 A11x50", 10, 10, 0},
        {"the same key twice is one request; the other size is another", {"A 1", "A 1", "AL 1"}, "A1 A1L", 2, 0, 0},
        {"event channel down: parked once each, nothing sent; restored front first",
            {"offline", "A 1-2", "A 1", "T 3", "lost"}, "", 0, 0, 3},
        {"restored: re-issued front first", {"offline", "A 1-2", "T 3", "online", "restore", "restore"}, "T3 A2 A1", 3,
            0, 0},
    };
    for (const auto& c : cases) {
        SchedulerScript script;
        for (const auto& op : c.ops)
            script.run(op);
        std::vector<std::string> expected;
        for (auto& s : expand(c.started))
            expected.push_back(s);
        std::lock_guard lock(script.mutex);
        EXPECT_EQ(script.started, expected) << c.name;
        EXPECT_EQ(script.world.service->pendingRequestCount(), c.pending) << c.name;
        EXPECT_EQ(script.world.service->holdingCount(), c.holding) << c.name;
        EXPECT_EQ(script.world.service->offlineCount(), c.offline) << c.name;
        // Duplicates are dropped without an answer.
        if (c.name.find("same key") != std::string::npos) {
            EXPECT_EQ(script.answered.count("A1"), 0u);
        }
    }
}

TEST(ImageScheduler, RequestsUnderWayExpireOnATimerAndFreeTheirSlots)
{
    // A service whose expiry check runs often.
    ImageWorld world(false, 20);
    auto adapter = std::make_shared<ScriptedAdapter>();
    world.service->useAdapter(adapter);
    std::atomic<int> empty{0};
    Waitable answered;
    for (int n = 1; n <= 11; ++n)
        world.service->getImageAsync(id(n, 5), nullptr, teliq::guid(), 0, true, model::ImageSize::Small, true,
            [&empty, &answered](const std::shared_ptr<model::Image>& image) {
                if (!image)
                    ++empty;
                answered.notify();
            });
    ASSERT_TRUE(adapter->signal.waitFor([&] {
        std::lock_guard lock(adapter->mutex);
        return adapter->urls.size() == 10;
    }));
    // A request whose expiry equals the clock is not yet expired.
    world.service->now += 180000;
    EXPECT_EQ(world.service->expireOverdueRequests(), 0u);
    world.service->now += 1;
    ASSERT_TRUE(world.core->imageTelemetry->signal.waitFor(
        [&] { return !world.core->imageTelemetry->events("image_service_items_expired_event").empty(); }));
    const auto events = world.core->imageTelemetry->events("image_service_items_expired_event");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].first, "image_service_items_expired_number");
    EXPECT_EQ(std::get<int>(events[0].fields[0].second), 10);
    ASSERT_TRUE(answered.waitFor([&] { return empty.load() == 10; }));
    // The waiting item took a freed slot.
    ASSERT_TRUE(adapter->signal.waitFor([&] {
        std::lock_guard lock(adapter->mutex);
        return adapter->urls.size() == 11;
    }));
    EXPECT_EQ(world.service->holdingCount(), 0u);
}

TEST(ImageScheduler, WaitingThumbnailsAreHandedOnWithoutGrowingTheStack)
{
    SchedulerScript script;
    auto& encryption = *script.world.core->encryption;
    // Thirteen requests stay open; a thousand thumbnails wait behind them.
    for (int n = 1; n <= 1013; ++n)
        script.thumbnail(n);
    EXPECT_EQ(script.world.service->pendingRequestCount(), 13u);
    EXPECT_EQ(script.world.service->holdingCount(), 1000u);

    // From now on every key request fails at once, inside the call.
    encryption.hold = false;
    encryption.synchronous = true;
    std::mutex mutex;
    uintptr_t lowest = UINTPTR_MAX;
    uintptr_t highest = 0;
    int failures = 0;
    auto probe = [&](const std::shared_ptr<model::Image>&) {
        int marker = 0;
        const auto at = reinterpret_cast<uintptr_t>(&marker);
        std::lock_guard lock(mutex);
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
        ++failures;
    };
    for (int n = 1014; n <= 2013; ++n) {
        auto message = std::make_shared<model::Message>();
        message->encryptionKeyUrl = "kms://t" + std::to_string(n);
        model::SharedContent content;
        content.contentId = id(n, 7);
        message->sharedContents = std::vector<model::SharedContent>{content};
        script.world.service->getImageAsync(id(n, 7), message, id(1, 2), 0, true, model::ImageSize::Small, true, probe);
    }
    EXPECT_EQ(script.world.service->holdingCount(), 2000u);
    EXPECT_TRUE(encryption.failHeld("kms://t1"));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(failures, 1000);
        // Each nested hand-over would add several frames per item.
        EXPECT_LT(highest - lowest, 64u * 1024u);
    }
    EXPECT_EQ(script.world.service->holdingCount(), 0u);
}

TEST(ImageScheduler, ACallbackThatThrowsDoesNotStopTheOthers)
{
    SchedulerScript script;
    int reached = 0;
    std::vector<WorkItem> items(3);
    items[0].func = [](const std::shared_ptr<model::Image>&) { throw std::runtime_error("listener failed"); };
    items[1].func = [](const std::shared_ptr<model::Image>&) { throw 42; };
    items[2].func = [&](const std::shared_ptr<model::Image>& image) {
        EXPECT_EQ(image, nullptr);
        ++reached;
    };
    EXPECT_NO_THROW(script.world.service->notifyItemsFailure(items, false));
    EXPECT_EQ(reached, 1);
}
