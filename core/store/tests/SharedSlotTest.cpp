#include "core/store/SharedSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Connection {
    explicit Connection(int n)
        : id(n)
    {
    }
    int id;
};

TEST(SharedSlot, ReadersKeepWhatTheyLoadedWhileAnotherThreadSwapsIt)
{
    DatabaseWrapper::SharedSlot<Connection> slot;
    EXPECT_FALSE(slot);
    slot = std::make_shared<Connection>(0);

    constexpr int kReaders = 4;
    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            bool announced = false;
            while (!stop) {
                if (auto c = slot.load()) {
                    // The snapshot stays valid however often the slot changes.
                    seen += c->id >= 0 ? 1 : 0;
                }
                seen += slot->id >= 0 ? 1 : 0;
                if (!announced) {
                    announced = true;
                    std::lock_guard lock(mutex);
                    ++running;
                    changed.notify_all();
                }
            }
        });
    }
    // The swaps start once every reader is reading, however busy the machine.
    bool allRunning = false;
    {
        std::unique_lock lock(mutex);
        allRunning = changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == kReaders; });
    }
    for (int i = 1; i <= 20000; ++i)
        slot = std::make_shared<Connection>(i);
    stop = true;
    for (auto& t : readers)
        t.join();

    ASSERT_TRUE(allRunning);
    EXPECT_GE(seen.load(), 2 * kReaders);
    EXPECT_EQ(slot->id, 20000);
    std::shared_ptr<Connection> taken = slot;
    slot.reset();
    EXPECT_FALSE(slot);
    EXPECT_EQ(taken->id, 20000); // a holder outlives the slot's release
}

} // namespace
