// Retention deletes and policies, images, content keys, mentions and flags
// on a real keyed database file.
#include "RoomStoreTestSupport.h"

#include "core/model/DataRetentionPolicy.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Image.h"
#include "core/model/Mention.h"
#include "core/model/MessageFlag.h"
#include "core/runtime/TimeUtils.h"

using namespace roomtest;

namespace {

constexpr int64_t kNow = 1800000000000;
constexpr int64_t kDay = 86400000;

struct FixedClock {
    FixedClock()
        : saved(TimeUtils::overrideable::g_getNowFunc)
    {
        TimeUtils::overrideable::g_getNowFunc = [] { return static_cast<long>(kNow); };
    }
    ~FixedClock() { TimeUtils::overrideable::g_getNowFunc = saved; }
    std::function<long()> saved;
};

std::shared_ptr<model::Conversation> retainedRoom(RoomStore& s, int n, const std::string& url)
{
    auto room = s.core->conversationService->addRoom(id(n));
    room->setDataRetentionUrl(url);
    return room;
}

TEST(Retention, DeletesOldMessagesAndCallHistoryPerPolicyInBatchesAndTrimsIntervals)
{
    FixedClock clock;
    RoomStore s;
    auto& conversations = *s.core->conversationService;
    conversations.periods = {{"https://policy/30", 30}, {"https://policy/0", 0}};
    std::vector<std::shared_ptr<model::Conversation>> rooms;
    IDataWarehouse::MessagesByRoom batch;
    DatabaseWrapper::IDBWrapper::Rows calls;
    // 1600 rooms under one 30-day policy: more than two batches of 750.
    for (int n = 1; n <= 1600; ++n) {
        rooms.push_back(retainedRoom(s, n, "https://policy/30"));
        batch.push_back(
            {id(n), {message(id(n, 2), kNow - 31 * kDay, "old"), message(id(n, 3), kNow - 29 * kDay, "recent")}});
    }
    auto zero = retainedRoom(s, 2001, "https://policy/0");
    auto unknown = retainedRoom(s, 2002, "https://policy/unknown");
    rooms.push_back(zero);
    rooms.push_back(unknown);
    batch.push_back({id(2001), {message(id(2001, 2), kNow - 1, "just now")}});
    batch.push_back({id(2002), {message(id(2002, 2), 1, "ancient")}});
    rooms.front()->setContinuousIntervals(
        {model::Interval(kNow - 40 * kDay, kNow - 35 * kDay), model::Interval(kNow - 32 * kDay, kNow - 20 * kDay)});
    s.store->storeMessagesAsync(batch);
    s.drain();
    s.db().exec("INSERT INTO CallHistory (CONVERSATION_ID, SESSION_ID, START_TIME) VALUES ('" + id(7).toTeliqString()
        + "', 's1', " + std::to_string(kNow - 31 * kDay) + "), ('" + id(7).toTeliqString() + "', 's2', "
        + std::to_string(kNow - 1 * kDay) + "), ('" + id(2002).toTeliqString() + "', 's3', 5)");

    s.store->removeDataPastRetentionDateAsync(rooms);
    EXPECT_EQ(s.count("Message"), 1600u + 1);
    EXPECT_EQ(s.count("Message", "MESSAGE_PUBLISHED_TIME < " + std::to_string(kNow - 30 * kDay)), 1u); // unknown policy
    EXPECT_EQ(s.count("MessageSearch"), 1600u + 1);
    EXPECT_EQ(s.value("SELECT group_concat(SESSION_ID) FROM CallHistory"), "s2,s3");
    EXPECT_EQ(conversations.periodLookups, 3); // once per policy address
    // The interval before the cut-off is dropped, the one across it starts at the newest message.
    EXPECT_EQ(rooms.front()->getContinuousIntervals(),
        (std::vector<model::Interval>{model::Interval(kNow - 29 * kDay, kNow - 20 * kDay)}));
    EXPECT_NE(s.value("SELECT METADATA FROM Conversation WHERE CONVERSATION_ID = '" + id(1).toTeliqString() + "'")
                  .find("\"lowerTime\":" + std::to_string(kNow - 29 * kDay)),
        std::string::npos);
    EXPECT_EQ(s.count("Conversation"), 1u); // only the room whose intervals changed
}

TEST(Retention, SwitchedOffDeletesNothingAndPoliciesAreStoredAnyway)
{
    FixedClock clock;
    RoomStore s;
    s.core->conversationService->retentionEnabled = false;
    s.core->conversationService->periods = {{"https://policy/0", 0}};
    auto room = retainedRoom(s, 1, "https://policy/0");
    s.store->storeMessagesAsync({{id(1), {message(id(1, 2), 5, "old")}}});
    s.store->removeDataPastRetentionDateAsync({room});
    EXPECT_EQ(s.count("Message"), 1u);

    auto first = std::make_shared<model::DataRetentionPolicy>("https://policy/a", 30, 77);
    first->displayUnit = 2;
    auto replaced = std::make_shared<model::DataRetentionPolicy>("https://policy/a", 60, 88);
    s.store->storeDataRetentionPoliciesAsync({first});
    s.store->storeDataRetentionPoliciesAsync({replaced, std::make_shared<model::DataRetentionPolicy>("https://b")});
    EXPECT_EQ(s.db().rows("SELECT DATA_RETENTION_PERIOD, DATA_RETENTION_PERIOD_CACHED_TIMESTAMP, "
                          "DATA_RETENTION_PERIOD_DISPLAY_UNIT FROM DataRetentionPolicy WHERE DATA_RETENTION_URL = "
                          "'https://policy/a'"),
        (std::vector<std::vector<std::string>>{{"60", "88", "1"}}));
    EXPECT_EQ(s.count("DataRetentionPolicy"), 2u);
}

std::shared_ptr<model::Image> image(
    std::vector<unsigned char> bytes, int64_t expiry = 0, std::string url = "", bool isDefault = false)
{
    return std::make_shared<model::Image>(bytes, expiry, url, isDefault);
}

std::shared_ptr<model::Image> readImage(RoomStore& s, const teliq::guid& key, bool avatar, model::ImageSize size)
{
    Waiter<std::shared_ptr<model::Image>> waiter;
    s.store->getImageAsync(
        key, avatar, size, [promise = waiter.promise](const auto& found) { promise->set_value(found); });
    return waiter.get();
}

TEST(Images, AvatarsThumbnailsAndPagesAreStoredReadAndRemoved)
{
    RoomStore s;
    const auto person = id(1, 9);
    s.store->storeAvatarImageAsync(person, model::ImageSize::Small, image({1}, 10, "https://a/1", true));
    s.store->storeAvatarImageAsync(person, model::ImageSize::Small, image({2}, 20, "https://a/2"));
    s.store->storeAvatarImageAsync(person, model::ImageSize::Large, image({3}));
    s.drain();
    auto small = readImage(s, person, true, model::ImageSize::Small);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->rawImageData, (std::vector<unsigned char>{2}));
    EXPECT_EQ(small->expirationTime, 20);
    EXPECT_EQ(small->url, "https://a/2");
    EXPECT_FALSE(small->isDefault);
    EXPECT_EQ(readImage(s, id(2, 9), true, model::ImageSize::Small), nullptr);

    Waiter<bool> removed;
    s.store->removeAvatarImageAsync(
        person, model::ImageSize::Large, [promise = removed.promise] { promise->set_value(true); });
    EXPECT_TRUE(removed.get());
    EXPECT_EQ(s.count("Avatar"), 0u);

    s.store->storeMessagesAsync({{id(1), {message(id(1, 2), 1, "f", model::NormalMessage, true, {file(1, "a.png")})}}});
    s.store->storeThumbnailImageAsync(id(1, 7), image({9, 9}, 5, "ignored"), id(1), id(1, 2));
    s.drain();
    auto thumbnail = readImage(s, id(1, 7), false, model::ImageSize::Large);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->rawImageData, (std::vector<unsigned char>{9, 9}));
    EXPECT_EQ(thumbnail->expirationTime, 0);
    EXPECT_EQ(thumbnail->url, "");

    s.store->storeTranscodedPageAsync(id(1, 7), 1, image({11}));
    s.store->storeTranscodedPageAsync(id(1, 7), 2, image({12}));
    s.drain();
    for (const auto& [page, expected] : std::vector<std::pair<int, int>>{{1, 11}, {2, 12}, {3, -1}}) {
        Waiter<std::shared_ptr<model::Image>> waiter;
        s.store->fetchTranscodedPageAsync(
            id(1, 7), page, [promise = waiter.promise](const auto& found) { promise->set_value(found); });
        const auto found = waiter.get();
        if (expected < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found->rawImageData, (std::vector<unsigned char>{static_cast<unsigned char>(expected)}));
    }
    s.store->removeTranscodedPagesAsync(id(1, 7)); // no LRU row: the pages stay
    EXPECT_EQ(s.count("transcodedContent"), 2u);

    s.store->removeThumbnailImageAsync(teliq::guid());
    s.store->removeThumbnailImageAsync(id(1, 2));
    EXPECT_EQ(s.count("ContentMetaData"), 0u);
    EXPECT_EQ(s.count("Content"), 0u);
    EXPECT_EQ(s.count("Message"), 1u);
}

TEST(Images, RemovingAMessagesThumbnailsAlsoTakesThoseWithoutContentMetadata)
{
    RoomStore s;
    // Message 2 is stored without files (no content metadata); message 3 is not
    // stored at all: the image service keeps thumbnails of rooms in memory.
    s.store->storeMessagesAsync({{id(1), {message(id(1, 2), 1, "no files")}}});
    s.store->storeThumbnailImageAsync(id(1, 7), image({1}), id(1), id(1, 2));
    s.store->storeThumbnailImageAsync(id(2, 7), image({2}), id(1), id(1, 3));
    s.store->storeThumbnailImageAsync(id(3, 7), image({3}), id(1), id(1, 4));
    EXPECT_EQ(s.count("Content"), 3u);

    s.store->removeThumbnailImageAsync(id(1, 2));
    s.store->removeThumbnailImageAsync(id(1, 3));
    EXPECT_EQ(s.count("Content"), 1u);
    EXPECT_EQ(s.count("Content", "MESSAGE_ID = '" + id(1, 4).toTeliqString() + "'"), 1u);
    EXPECT_EQ(s.count("Message"), 1u);
}

TEST(EncryptionKeys, KeysAreStoredReplacedAndLookedUpByTheirUri)
{
    RoomStore s;
    s.store->storeEncryptionKeysAsync({});
    s.store->storeEncryptionKeysAsync({std::make_shared<model::EncryptionKey>("{\"k\":1}", "kms://key/1", 99),
        std::make_shared<model::EncryptionKey>("{\"k\":2}", "kms://key/2", 0)});
    s.store->storeEncryptionKeysAsync({std::make_shared<model::EncryptionKey>("{\"k\":3}", "kms://key/1", 0)});
    s.drain();
    EXPECT_EQ(
        s.value("SELECT ENCRYPTION_KEY_URI FROM EncryptionKey WHERE ENCRYPTION_KEY = 'kms://key/1'"), "{\"k\":3}");

    struct Case {
        std::string uri;
        std::string jwk;
        int32_t errorCode;
    };
    for (const auto& c : std::vector<Case>{{"kms://key/1", "{\"k\":3}", 0}, {"kms://key/404", "", 39016}}) {
        Waiter<std::pair<std::shared_ptr<model::EncryptionKey>, teliq::Result>> waiter;
        s.store->getEncryptionKeyAsync(c.uri, [promise = waiter.promise](const auto& key, const teliq::Result& result) {
            promise->set_value({key, result});
        });
        const auto [key, result] = waiter.get();
        EXPECT_EQ(result.errorCode, c.errorCode) << c.uri;
        EXPECT_EQ(result.isError, c.errorCode != 0) << c.uri;
        EXPECT_EQ(key ? key->mJwk : std::string(), c.jwk) << c.uri;
        if (key) {
            EXPECT_EQ(key->mKeyUri, c.uri);
            EXPECT_EQ(key->mExpiryTime, 0);
        }
    }

    Waiter<std::vector<std::string>> all;
    s.store->getEncryptionKeysAsync([promise = all.promise](const auto& keys, const teliq::Result& result) {
        std::vector<std::string> texts;
        for (const auto& key : keys)
            texts.push_back(key->mKeyUri + "=" + key->mJwk);
        std::sort(texts.begin(), texts.end());
        promise->set_value(result.isError ? std::vector<std::string>{"error"} : texts);
    });
    EXPECT_EQ(all.get(), (std::vector<std::string>{"kms://key/1={\"k\":3}", "kms://key/2={\"k\":2}"}));

    // A read that fails is reported, never delivered as "no keys".
    s.db().exec("DROP TABLE EncryptionKey");
    Waiter<teliq::Result> failed;
    s.store->getEncryptionKeysAsync(
        [promise = failed.promise](const auto&, const teliq::Result& result) { promise->set_value(result); });
    EXPECT_TRUE(failed.get().isError);
}

TEST(MentionsAndFlags, MentionsNeedTheirMessageInMemoryAndFlagsAreReplacedAndRemovedById)
{
    RoomStore s;
    auto room = s.core->conversationService->addRoom(id(1));
    auto mentioned = message(id(1, 2), 500, "hi @me");
    room->setMessages({mentioned});
    s.store->storeMentionsAsync({std::make_shared<model::Mention>(id(1, 2), id(1)),
        std::make_shared<model::Mention>(id(2, 2), id(1)), std::make_shared<model::Mention>(id(1, 2), id(2))});
    mentioned->publishedTime = 600;
    s.store->storeMentionsAsync({std::make_shared<model::Mention>(id(1, 2), id(1))});
    EXPECT_EQ(s.db().rows("SELECT CONVERSATION_ID, MESSAGE_ID, MentionTime FROM Mention"),
        (std::vector<std::vector<std::string>>{{id(1).toTeliqString(), id(1, 2).toTeliqString(), "600"}}));

    auto flag = std::make_shared<model::MessageFlag>(id(1, 6), id(1, 2), id(1), 10);
    s.store->storeFlagsAsync({flag, std::make_shared<model::MessageFlag>(id(2, 6), id(2, 2), id(1), 20)});
    s.store->storeFlagsAsync({std::make_shared<model::MessageFlag>(id(1, 6), id(3, 2), id(1), 30)});
    EXPECT_EQ(
        s.value("SELECT MESSAGE_ID || '/' || FlagTime FROM Flag WHERE FlagId = '" + id(1, 6).toTeliqString() + "'"),
        id(3, 2).toTeliqString() + "/30");
    s.store->removeFlagsAsync({id(1, 6), id(9, 6)});
    s.store->removeFlagsAsync({});
    EXPECT_EQ(s.value("SELECT group_concat(FlagId) FROM Flag"), id(2, 6).toTeliqString());
}

} // namespace
