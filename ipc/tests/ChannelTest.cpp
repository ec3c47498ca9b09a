#include "ipc/Channel.h"
#include "ipc/Packet.h"
#include "ipc/StringCopy.h"
#include "ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using namespace teliq::test;

namespace {

struct Record {
    uint64_t sequence;
    int32_t writer;
    char text[60];
};

using TestPacket = ipc::packet<Record>;
using SmallChannel = ipc::channel<TestPacket, 5>;
using PairChannel = ipc::channel<TestPacket, 2>;
using StressChannel = ipc::channel<TestPacket, 8>;

static_assert(alignof(TestPacket) == 8);
static_assert(SmallChannel::kSlotOffset == 80 && PairChannel::kSlotOffset == 40);

SmallChannel::FillCallback fillWith(uint64_t sequence)
{
    return [sequence](TestPacket& packet) {
        packet.record.sequence = sequence;
        packet.record.writer = 0;
    };
}

// Reads every packet that is waiting, without blocking.
std::vector<uint64_t> drain(const std::shared_ptr<SmallChannel>& reader)
{
    std::vector<uint64_t> seen;
    while (reader->hasUnread())
        reader->read([&](const TestPacket& packet) { seen.push_back(packet.record.sequence); }, 0);
    return seen;
}

struct Pair {
    ChannelName name;
    std::shared_ptr<SmallChannel> writer = SmallChannel::openForWrite(name, ipc::OpenMode::Create);
    std::shared_ptr<SmallChannel> reader = SmallChannel::openForRead(name, ipc::OpenMode::Attach);
};

} // namespace

TEST(IpcChannel, FreshSegmentHasEveryBlockFreeInOrder)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    auto* words = static_cast<int32_t*>(pair.writer->segmentAddress());
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 4);
    EXPECT_EQ(words[2], -1);
    EXPECT_EQ(words[3], -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(words[4 + 3 * i], i == 4 ? -1 : i + 1) << i;
        EXPECT_EQ(words[6 + 3 * i], i) << i;
    }
    EXPECT_EQ(SmallChannel::kSegmentSize, 80 + 5 * sizeof(TestPacket));
}

TEST(IpcChannel, PacketsArriveInWritingOrderAndBlocksReturn)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    for (uint64_t round = 0; round < 4; ++round) {
        for (uint64_t i = 1; i <= 5; ++i)
            ASSERT_TRUE(pair.writer->write(fillWith(round * 10 + i), false, ipc::kWaitForever));
        EXPECT_EQ(drain(pair.reader),
            (std::vector<uint64_t>{round * 10 + 1, round * 10 + 2, round * 10 + 3, round * 10 + 4, round * 10 + 5}));
    }
}

TEST(IpcChannel, FullChannelRefusesOrWaitsForAFreeBlock)
{
    RegisteredSink logs;
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    for (uint64_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(pair.writer->write(fillWith(i), false, ipc::kWaitForever));
    EXPECT_FALSE(pair.writer->writeBlock(fillWith(6), false));
    // A bounded write gives up instead of hanging.
    EXPECT_FALSE(pair.writer->write(fillWith(6), false, 0));

    std::atomic<bool> written{false};
    std::thread blocked([&] { written = pair.writer->write(fillWith(6), false, ipc::kWaitForever); });
    ASSERT_TRUE(logs.sink->waitFor("No more free slots available in IPC channel."));
    uint64_t first = 0;
    ASSERT_TRUE(pair.reader->read([&](const TestPacket& packet) { first = packet.record.sequence; }, 0));
    blocked.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(drain(pair.reader), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
}

TEST(IpcChannel, OverwriteOldestDropsTheOldestUnreadPacket)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    for (uint64_t i = 1; i <= 6; ++i)
        ASSERT_TRUE(pair.writer->write(fillWith(i), true, ipc::kWaitForever));
    EXPECT_EQ(drain(pair.reader), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
}

TEST(IpcChannel, StopWakesABlockedReaderAndLaterWritesFail)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    std::atomic<int> result{-1};
    std::thread reader([&] { result = pair.reader->read([](const TestPacket&) {}, ipc::kWaitForever) ? 1 : 0; });
    pair.reader->stop();
    reader.join();
    EXPECT_EQ(result, 0);
    pair.reader->stop(); // a second stop is harmless

    pair.writer->stop();
    EXPECT_FALSE(pair.writer->write(fillWith(1), false, ipc::kWaitForever));
    EXPECT_FALSE(pair.reader->writeBlock(fillWith(1), false));
    EXPECT_FALSE(pair.writer->read([](const TestPacket&) {}, 0));
}

TEST(IpcChannel, StoppedReaderStillDeliversWhatWasWritten)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    ASSERT_TRUE(pair.writer->write(fillWith(7), false, ipc::kWaitForever));
    pair.reader->stop();
    uint64_t seen = 0;
    EXPECT_TRUE(pair.reader->read([&](const TestPacket& packet) { seen = packet.record.sequence; }, 0));
    EXPECT_EQ(seen, 7u);
    EXPECT_FALSE(pair.reader->read([](const TestPacket&) {}, ipc::kWaitForever));
}

TEST(IpcChannel, ObjectsAreOwnerOnlyAndGoneAfterClose)
{
    ChannelName name;
    auto writer = SmallChannel::openForWrite(name, ipc::OpenMode::Create);
    ASSERT_TRUE(writer);
    for (const auto& path : channelObjectPaths(name)) {
        ASSERT_TRUE(fileMode(path)) << path;
        EXPECT_EQ(*fileMode(path), 0600u) << path;
    }
    auto reader = SmallChannel::openForRead(name, ipc::OpenMode::Attach);
    ASSERT_TRUE(reader);
    reader->close();
    for (const auto& path : channelObjectPaths(name))
        EXPECT_FALSE(fileMode(path)) << path;
    // The writer keeps working on its mapping until it closes too.
    EXPECT_TRUE(writer->writeBlock(fillWith(1), false));
    writer.reset();
    // The name is free again: a new, separate segment.
    auto again = SmallChannel::openForWrite(name, ipc::OpenMode::Create);
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<int32_t*>(again->segmentAddress())[2], -1);
}

TEST(IpcChannel, CreationIsExclusiveAndAttachNeedsTheObjects)
{
    RegisteredSink logs;
    ChannelName name;
    auto first = SmallChannel::openForWrite(name, ipc::OpenMode::Create);
    ASSERT_TRUE(first);
    // An existing name (planted by someone else, or left behind) is never taken over.
    EXPECT_FALSE(SmallChannel::openForWrite(name, ipc::OpenMode::Create));
    ASSERT_TRUE(logs.sink->waitFor("Failed to open IPC channel " + name.str() + " for write."));
    EXPECT_TRUE(logs.sink->waitFor("Assertion failed: false"));
    // The failed attempt removed nothing of the first channel.
    for (const auto& path : channelObjectPaths(name))
        EXPECT_TRUE(fileMode(path)) << path;

    ChannelName missing;
    EXPECT_FALSE(SmallChannel::openForRead(missing, ipc::OpenMode::Attach));
    EXPECT_TRUE(logs.sink->waitFor("Failed to open IPC channel " + missing.str() + " for read."));
}

TEST(IpcChannel, AttachRefusesASegmentTooSmallForTheChannel)
{
    ChannelName name;
    auto small = PairChannel::openForWrite(name, ipc::OpenMode::Create);
    ASSERT_TRUE(small);
    ASSERT_LT(PairChannel::kSegmentSize, SmallChannel::kSegmentSize);
    EXPECT_FALSE(SmallChannel::openForRead(name, ipc::OpenMode::Attach));
}

TEST(IpcChannel, ListenerDeliversInOrderAndStopsFromItsOwnCallback)
{
    Pair pair;
    ASSERT_TRUE(pair.writer && pair.reader);
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<uint64_t> seen;
    auto listener = std::make_unique<SmallChannel::listener>();
    listener->start(pair.reader, [&](const TestPacket& packet) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(packet.record.sequence);
        condition.notify_all();
    });
    for (uint64_t i = 1; i <= 20; ++i)
        ASSERT_TRUE(pair.writer->write(fillWith(i), false, ipc::kWaitForever));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, kWait, [&] { return seen.size() == 20; }));
    }
    for (uint64_t i = 0; i < 20; ++i)
        EXPECT_EQ(seen[i], i + 1);
    listener->stop();
    EXPECT_FALSE(listener->isRunning());

    // The owner of a listener may be released by the listener's own callback.
    Pair second;
    Gate done;
    auto* owned = new SmallChannel::listener();
    owned->start(second.reader, [&](const TestPacket&) {
        delete owned;
        done.open();
    });
    ASSERT_TRUE(second.writer->write(fillWith(1), false, ipc::kWaitForever));
    EXPECT_TRUE(done.wait());
}

TEST(IpcStringCopy, CopiesWholeTextsOrNothing)
{
    struct Case {
        size_t length;
        bool copied;
    };
    for (const Case& c : {Case{0, true}, Case{36, true}, Case{37, false}, Case{100, false}}) {
        char field[37];
        std::memset(field, 'x', sizeof(field));
        const std::string text(c.length, 'a');
        EXPECT_EQ(StringUtils::copy(field, text), c.copied) << c.length;
        if (c.copied)
            EXPECT_EQ(std::string(field), text);
        else
            EXPECT_EQ(field[0], 'x');
    }
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    std::string text;
    EXPECT_FALSE(StringUtils::read(unterminated, text));
}

TEST(IpcIdentifier, NamesCountUpAndCannotBeGuessed)
{
    const std::string first = ipc::identifier::generate();
    const std::string second = ipc::identifier::generate();
    const std::string pid = std::to_string(getpid()) + "_";
    ASSERT_EQ(first.rfind(pid, 0), 0u);
    ASSERT_EQ(second.rfind(pid, 0), 0u);
    const auto counterOf = [&](const std::string& id) {
        return std::stoul(id.substr(pid.size(), id.find('_', pid.size()) - pid.size()));
    };
    EXPECT_EQ(counterOf(second), counterOf(first) + 1);
    EXPECT_NE(first.substr(first.rfind('_')), second.substr(second.rfind('_')));
    EXPECT_EQ(first.size() - first.rfind('_') - 1, 16u);
}

// Another process writes from several threads while this one reads: every
// packet arrives once, and each writer's packets in its order.
TEST(IpcChannel, TwoProcessesUnderLoad)
{
    for (const bool overwrite : {false, true}) {
        ChannelName name;
        auto reader = StressChannel::openForRead(name, ipc::OpenMode::Create);
        ASSERT_TRUE(reader);
        constexpr int kWriters = 3;
        constexpr uint64_t kCount = 20000;
        ChildProcess child("IpcChildOnly.StressWriter",
            {{"IPC_TEST_CHANNEL", name.str()}, {"IPC_TEST_OVERWRITE", overwrite ? "1" : "0"}});
        ASSERT_GT(child.pid(), 0);
        std::vector<uint64_t> last(kWriters, 0);
        std::vector<uint64_t> received(kWriters, 0);
        bool ordered = true;
        bool finished = false;
        while (!finished) {
            const bool got = reader->read(
                [&](const TestPacket& packet) {
                    const int writer = packet.record.writer;
                    if (writer < 0 || writer >= kWriters) {
                        finished = writer == kWriters; // the end marker
                        return;
                    }
                    ordered = ordered && packet.record.sequence > last[writer];
                    last[writer] = packet.record.sequence;
                    ++received[writer];
                },
                20000);
            ASSERT_TRUE(got) << "no packet within the bound";
        }
        EXPECT_TRUE(ordered);
        for (int w = 0; w < kWriters; ++w) {
            // With overwriting, any packet may have been dropped for a newer one.
            if (overwrite)
                EXPECT_LE(received[w], kCount) << w;
            else
                EXPECT_EQ(received[w], kCount) << w;
        }
        EXPECT_EQ(child.wait(), 0);
        // Every block is back on a list.
        int32_t free = 0;
        auto* words = static_cast<int32_t*>(reader->segmentAddress());
        for (int32_t index = words[0]; index >= 0 && free <= 8; index = words[4 + 3 * index])
            ++free;
        EXPECT_EQ(free, 8);
    }
}

TEST(IpcChildOnly, StressWriter)
{
    const std::string name = envText("IPC_TEST_CHANNEL");
    const bool overwrite = envText("IPC_TEST_OVERWRITE") == "1";
    auto writer = StressChannel::openForWrite(name, ipc::OpenMode::Attach);
    ASSERT_TRUE(writer);
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (uint64_t i = 1; i <= 20000; ++i) {
                writer->write(
                    [&](TestPacket& packet) {
                        packet.record.sequence = i;
                        packet.record.writer = w;
                    },
                    overwrite, ipc::kWaitForever);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The end marker must not be overwritten: wait for room.
    ASSERT_TRUE(writer->write(
        [](TestPacket& packet) {
            packet.record.sequence = 0;
            packet.record.writer = 3;
        },
        false, ipc::kWaitForever));
}
