// The image record, the room-avatar task queue, the failure filter and the
// work item's durations: no network.
#include "core/conversation/FilteringRequest.h"
#include "core/conversation/ImageAdapter.h"
#include "core/conversation/ImageServiceUtils.h"
#include "core/conversation/WorkItem.h"
#include "core/model/Image.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"

#include <gtest/gtest.h>

#include <limits>

using ImageServiceUtils::AvatarDownloadWorkQueue;
using ImageServiceUtils::TaskInfo;

namespace {

struct AssertCount {
    AssertCount()
        : saved(teliq::overrideable::g_teliqAssertFunc)
    {
        teliq::overrideable::g_teliqAssertFunc
            = [this](const std::string&, int32_t, const std::string&, const std::string& expression,
                  const std::string&) { expressions.push_back(expression); };
    }
    ~AssertCount() { teliq::overrideable::g_teliqAssertFunc = saved; }
    decltype(teliq::overrideable::g_teliqAssertFunc) saved;
    std::vector<std::string> expressions;
};

teliq::guid room(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000001-0000-4000-8000-%012x", n);
    return teliq::guid(std::string(text));
}

} // namespace

TEST(ImageRecord, ConstructorsFillWhatTheyAreNotGiven)
{
    AssertCount asserts;
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G'};
    struct Case {
        model::Image image;
        int64_t expiry;
        int32_t width;
        int32_t height;
        model::ImageSize size;
        std::string url;
        bool isDefault;
        std::string mime;
    };
    const std::vector<Case> cases{
        {model::Image(png), 0, -1, -1, model::ImageSize::Small, "", false, ""},
        {model::Image(png, 42, "https://a/1", true), 42, -1, -1, model::ImageSize::Small, "https://a/1", true, ""},
        {model::Image(png, model::Image::kNeverExpires, model::ImageSize::Large, 64, 48, "image/png"),
            std::numeric_limits<int64_t>::max(), 64, 48, model::ImageSize::Large, "", false, "image/png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.rawImageData, png);
        EXPECT_EQ(c.image.expirationTime, c.expiry);
        EXPECT_EQ(c.image.width, c.width);
        EXPECT_EQ(c.image.height, c.height);
        EXPECT_EQ(c.image.size, c.size);
        EXPECT_EQ(c.image.url, c.url);
        EXPECT_EQ(c.image.isDefault, c.isDefault);
        EXPECT_EQ(c.image.mimeType, c.mime);
    }
    EXPECT_TRUE(asserts.expressions.empty());

    // Empty bytes: only the bytes-only form complains, and still makes the record.
    model::Image empty{std::vector<uint8_t>()};
    model::Image emptyAvatar(std::vector<uint8_t>(), 1, "u", false);
    EXPECT_EQ(asserts.expressions, std::vector<std::string>{"!rawImageData.empty()"});
    EXPECT_TRUE(empty.rawImageData.empty());

    // A copy owns its bytes.
    model::Image copy = cases[0].image;
    copy.rawImageData[0] = 0;
    EXPECT_EQ(cases[0].image.rawImageData, png);

    EXPECT_EQ(model::toString(model::ImageSize::Small), "Small");
    EXPECT_EQ(model::toString(model::ImageSize::Large), "Large");
    EXPECT_EQ(model::toString(static_cast<model::ImageSize>(7)), "");
}

TEST(ImageRecord, FormattedTimeShowsTheDurationWithinADay)
{
    WorkItem item;
    const std::vector<std::pair<int64_t, std::string>> cases{
        {0, ""}, {-5, ""}, {1500, "00:00:01.500"}, {3723004, "01:02:03.004"}, {86400000 + 61000, "00:01:01.000"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(item.formattedTime(ms), text) << ms;
}

TEST(ImageRoomAvatarQueue, OneTaskOfARoomRunsAtATimeAndOneOfEachKindWaits)
{
    AvatarDownloadWorkQueue queue;
    std::vector<std::string> ran;
    std::map<std::string, std::function<void()>> done;
    auto task = [&](TaskInfo::Type type, const std::string& name) {
        return TaskInfo(type, [&, name](std::function<void()> completion) {
            ran.push_back(name);
            done[name] = completion;
        });
    };
    // An idle room runs the task before pushTask returns.
    queue.pushTask(room(1), task(TaskInfo::Type::FromPersistency, "a1"));
    EXPECT_EQ(ran, std::vector<std::string>{"a1"});
    EXPECT_EQ(queue.impl().runningCount(room(1)), 1u);

    // Behind a running task: type 1, type 1 (dropped), type 2.
    queue.pushTask(room(1), task(TaskInfo::Type::FromPersistency, "a2"));
    queue.pushTask(room(1), task(TaskInfo::Type::FromPersistency, "a3"));
    queue.pushTask(room(1), task(TaskInfo::Type::FromServer, "a4"));
    EXPECT_EQ(queue.impl().waitingCount(room(1)), 2u);

    // Another room runs on its own.
    queue.pushTask(room(2), task(TaskInfo::Type::FromServer, "b1"));
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1"}));

    done["a1"]();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "a2"}));
    done["a2"]();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "a2", "a4"}));
    // A completion called twice removes nothing more and starts nothing.
    done["a2"]();
    done["a4"]();
    EXPECT_EQ(queue.impl().runningCount(room(1)), 0u);
    EXPECT_EQ(queue.impl().waitingCount(room(1)), 0u);
    EXPECT_EQ(queue.impl().runningCount(room(2)), 1u);

    // A task that completes inside its own function lets the next one start at once.
    std::vector<int> order;
    queue.pushTask(room(3), TaskInfo(TaskInfo::Type::FromPersistency, [&](std::function<void()> completion) {
        order.push_back(1);
        queue.pushTask(room(3), TaskInfo(TaskInfo::Type::FromServer, [&](std::function<void()> next) {
            order.push_back(2);
            next();
        }));
        completion();
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.impl().runningCount(room(3)), 0u);

    // Ids rise by one across rooms and queues.
    TaskInfo first(TaskInfo::Type::FromServer, nullptr);
    TaskInfo second(TaskInfo::Type::FromServer, nullptr);
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_TRUE(static_cast<bool>(first.func));
}

namespace {

teliq::Result serverFailure(int32_t code = 404)
{
    return teliq::Result::FailedResultWithStatusCode(code, 1001);
}

struct Report {
    bool finished;
    teliq::Result result;
};

} // namespace

TEST(ImageFailureFilter, CountsOnlyFinishedServerFailuresAndBlocksAtTheFifth)
{
    teliq::Result noErrorFlagButCode;
    noErrorFlagButCode.errorCode = 7;
    struct Case {
        std::string name;
        std::vector<Report> reports;
        bool blocked;
        int recoveries;
    };
    const std::vector<Case> cases{
        {"five server failures", std::vector<Report>(5, {true, serverFailure()}), true, 0},
        {"four failures", std::vector<Report>(4, {true, serverFailure()}), false, 0},
        {"four then a success then four",
            {{true, serverFailure()}, {true, serverFailure()}, {true, serverFailure()}, {true, serverFailure()},
                {true, teliq::Result()}, {true, serverFailure()}, {true, serverFailure()}, {true, serverFailure()},
                {true, serverFailure()}},
            false, 1},
        {"client errors never count", std::vector<Report>(8, {true, teliq::Result::FailedResultClientError(1)}), false,
            0},
        {"a code without the error flag counts", std::vector<Report>(5, {true, noErrorFlagButCode}), true, 0},
        {"progress reports never count", std::vector<Report>(9, {false, serverFailure()}), false, 0},
    };
    for (const auto& c : cases) {
        auto filter = std::make_shared<teliq::filtering_request>(5);
        int recoveries = 0;
        int calls = 0;
        auto wrapped = filter->make_callback(
            [&](int, teliq::NamedBool<teliq::FinishedBoolTag>, const std::vector<unsigned char>&, const std::string&,
                const teliq::Result&) { ++calls; },
            "https://cdn/a.png",
            [&](uint32_t failures) {
                EXPECT_EQ(failures, 4u);
                ++recoveries;
            });
        for (const auto& r : c.reports)
            wrapped(10, teliq::NamedBool<teliq::FinishedBoolTag>(r.finished), {}, "", r.result);
        EXPECT_EQ(filter->isBlocked("https://cdn/a.png"), c.blocked) << c.name;
        EXPECT_EQ(recoveries, c.recoveries) << c.name;
        EXPECT_EQ(calls, static_cast<int>(c.reports.size())) << c.name;
        // Keys are compared exactly.
        EXPECT_FALSE(filter->isBlocked("https://cdn/a.png?v=2")) << c.name;
    }
}

TEST(ImageFailureFilter, MemoryIsBoundedAndBlockedKeysAreForgottenLast)
{
    auto filter = std::make_shared<teliq::filtering_request>(1, 8);
    // Three blocked keys, then many good ones.
    for (int i = 0; i < 3; ++i)
        filter->record("bad" + std::to_string(i), serverFailure(), nullptr);
    for (int i = 0; i < 100; ++i)
        filter->record("good" + std::to_string(i), teliq::Result(), nullptr);
    EXPECT_LE(filter->size(), 8u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(filter->isBlocked("bad" + std::to_string(i)));
    // With every slot blocked, the oldest blocked key makes room.
    for (int i = 3; i < 20; ++i)
        filter->record("bad" + std::to_string(i), serverFailure(), nullptr);
    EXPECT_EQ(filter->size(), 8u);
    EXPECT_TRUE(filter->isBlocked("bad19"));
    EXPECT_FALSE(filter->isBlocked("bad0"));
}

TEST(ImageAdapterWire, AddressRequestBodyAndAnswerParsing)
{
    const teliq::guid user(std::string("0d6f1c2a-3b4e-4f50-8a61-7c8d9e0f1a2b"));
    EXPECT_EQ(transport::ImageAdapter::avatarUrlsBody({}).serialize(), "[]");
    EXPECT_EQ(transport::ImageAdapter::avatarUrlsBody({{user, 80, "", false}, {user, 240, "", false}}).serialize(),
        "[{\"sizes\":[\"80\"],\"uuid\":\"0d6f1c2a-3b4e-4f50-8a61-7c8d9e0f1a2b\"},"
        "{\"sizes\":[\"240\"],\"uuid\":\"0d6f1c2a-3b4e-4f50-8a61-7c8d9e0f1a2b\"}]");

    struct Case {
        std::string answer;
        std::vector<std::string> entries; // "uuid size url default"
    };
    const std::string u = user.toTeliqString();
    const std::vector<Case> cases{
        {R"({")" + u + R"(": {"80": {"url": "https://a/80"}}})", {u + " 80 https://a/80 0"}},
        {R"({")" + u + R"(": {"240": {"url": "https://a/240", "defaultAvatar": true}, "x": {"url": "https://a/x"},
            "80": {"url": 5}}})",
            {u + " 240 https://a/240 1"}},
        {R"({"not-a-uuid": {"80": {"url": "https://a/1", "defaultAvatar": "yes"}}})",
            {"00000000-0000-0000-0000-000000000000 80 https://a/1 0"}},
        {R"({")" + u + R"(": []})", {}},
        {R"([{"80": {"url": "https://a/1"}}])", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& e : transport::ImageAdapter::parseAvatarUrls(web::json::value::parse(c.answer)))
            got.push_back(e.uuid.toTeliqString() + " " + std::to_string(e.size) + " " + e.url + " "
                + (e.defaultAvatar ? "1" : "0"));
        EXPECT_EQ(got, c.entries) << c.answer;
    }
}
