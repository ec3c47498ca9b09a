#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(StoreRecords, MessageConstructorSetsDecryptionStateAndOmitsAnEmptyContentList)
{
    const teliq::guid id("11111111-2222-3333-4444-555555555555");
    model::Message plain(model::NormalMessage, id, "<p>hi</p>", model::RichText, nullptr, nullptr, "kms://k", 42, true,
        false, true, false, {}, "aux");
    EXPECT_EQ(plain.decryptionState, model::Message::Decrypted);
    EXPECT_FALSE(plain.sharedContents.has_value());
    EXPECT_FALSE(plain.hasContent());

    model::SharedContent file;
    file.displayName = "a.pdf";
    model::Message withFile(
        model::NormalMessage, id, "", model::RichText, nullptr, nullptr, "", 0, false, false, false, false, {file}, "");
    EXPECT_EQ(withFile.decryptionState, 0);
    ASSERT_TRUE(withFile.hasContent());
    EXPECT_EQ(withFile.sharedContents->front().displayName, "a.pdf");
}

TEST(StoreRecords, ConversationIndexesParticipantsAndScheduledEvents)
{
    const teliq::guid roomId("aaaaaaaa-0000-0000-0000-000000000001");
    const teliq::guid personId("bbbbbbbb-0000-0000-0000-000000000002");
    model::Conversation room(roomId, true);
    EXPECT_EQ(room.getConversationId(), roomId);
    const teliq::guid serverId("aaaaaaaa-0000-0000-0000-000000000003");
    room.setConversationId(serverId);
    room.isProvisional = false;
    EXPECT_EQ(room.getConversationId(), serverId);

    auto person = std::make_shared<model::Contact>(personId);
    room.setParticipants({std::make_shared<model::Participant>(person, true, false)});
    ASSERT_NE(room.getParticipant(personId), nullptr);
    EXPECT_TRUE(room.getParticipant(personId)->isModerator);
    EXPECT_EQ(room.getParticipant(roomId), nullptr);

    EXPECT_EQ(room.getScheduledEvent("ev"), nullptr);
    auto event = std::make_shared<model::ScheduledEvent>(
        teliq::guid(), "ev", "Sync", 1, 2, false, person, "Room 1", 3, false, true, "key");
    room.setScheduledEvent("ev", event);
    EXPECT_EQ(room.getScheduledEvent("ev"), event);
}

// The room's two interval lists change together: readers on other threads
// always find both from the same update.
TEST(StoreRecords, ConversationIntervalListsAreReadAndReplacedTogether)
{
    model::Conversation room(teliq::guid("aaaaaaaa-0000-0000-0000-000000000004"));
    auto update = [](int64_t n) {
        return model::Conversation::Intervals{{model::Interval(n, n + 10)}, {model::Interval(n, n)}};
    };
    room.setIntervals(update(0));
    EXPECT_EQ(room.getContinuousIntervals(), update(0).continuous);
    EXPECT_EQ(room.getInMemoryIntervals(), update(0).inMemory);

    constexpr int kReaders = 3;
    std::atomic<bool> stop{false};
    std::atomic<long> mixed{0};
    std::atomic<long> reads{0};
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            bool announced = false;
            while (!stop) {
                const auto intervals = room.getIntervals();
                if (intervals.continuous.size() != 1 || intervals.inMemory.size() != 1
                    || intervals.continuous[0].start != intervals.inMemory[0].start)
                    ++mixed;
                ++reads;
                if (!announced) {
                    announced = true;
                    std::lock_guard lock(mutex);
                    ++running;
                    changed.notify_all();
                }
            }
        });
    }
    bool allRunning = false;
    {
        std::unique_lock lock(mutex);
        allRunning = changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == kReaders; });
    }
    for (int64_t n = 1; n <= 20000; ++n)
        room.setIntervals(update(n));
    stop = true;
    for (auto& reader : readers)
        reader.join();

    ASSERT_TRUE(allRunning);
    EXPECT_GE(reads.load(), kReaders);
    EXPECT_EQ(mixed.load(), 0);
    const auto last = room.getIntervals();
    EXPECT_EQ(last.continuous, update(20000).continuous);
    EXPECT_EQ(last.inMemory, update(20000).inMemory);
}

TEST(StoreRecords, EncryptionKeyReportsEmptyTextsAndIsBuiltAnyway)
{
    std::vector<std::string> expressions;
    auto saved = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc
        = [&](const std::string&, int32_t, const std::string&, const std::string& expression, const std::string&) {
              expressions.push_back(expression);
          };
    model::EncryptionKey key("", "", 5);
    teliq::overrideable::g_teliqAssertFunc = saved;
    EXPECT_EQ(expressions, (std::vector<std::string>{"!mJwk.empty()", "!mKeyUri.empty()"}));
    EXPECT_EQ(key.mExpiryTime, 5);
}

} // namespace
