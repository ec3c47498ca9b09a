#include "core/store/SharedSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Connection {
    explicit Connection(int n) : id(n) { }
    int id;
};

TEST(SharedSlot, ReadersKeepWhatTheyLoadedWhileAnotherThreadSwapsIt)
{
    DatabaseWrapper::SharedSlot<Connection> slot;
    EXPECT_FALSE(slot);
    slot = std::make_shared<Connection>(0);

    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                if (auto c = slot.load()) {
                    // The snapshot stays valid however often the slot changes.
                    seen += c->id >= 0 ? 1 : 0;
                }
                seen += slot->id >= 0 ? 1 : 0;
            }
        });
    }
    for (int i = 1; i <= 20000; ++i)
        slot = std::make_shared<Connection>(i);
    stop = true;
    for (auto& t : readers)
        t.join();

    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(slot->id, 20000);
    std::shared_ptr<Connection> taken = slot;
    slot.reset();
    EXPECT_FALSE(slot);
    EXPECT_EQ(taken->id, 20000); // a holder outlives the slot's release
}

} // namespace
