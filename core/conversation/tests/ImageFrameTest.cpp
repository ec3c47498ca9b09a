// The image service's frame operations and the avatar look-up's freshness
// rules, with a scripted adapter.
#include "ImageTestSupport.h"

#include "core/runtime/Hooks.h"

using namespace imagetest;

TEST(ImageFrame, SmallOperations)
{
    ImageWorld world(false);
    auto& service = *world.service;
    EXPECT_EQ(service.getAvatarSize(model::ImageSize::Large), 240u);
    EXPECT_EQ(service.getAvatarSize(model::ImageSize::Small), 80u);
    EXPECT_EQ(service.getAvatarSize(static_cast<model::ImageSize>(9)), 80u);
    EXPECT_EQ(service.getRoomAvatarMaximumSizeInBytes(), 1048576u);
    bool called = false;
    EXPECT_TRUE(service.onExit([&](bool) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(service.processProtocolUri("teliq://anything"));

    const auto savedNow = TimeUtils::overrideable::g_getNowFunc;
    TimeUtils::overrideable::g_getNowFunc = [] { return 5000L; };
    EXPECT_EQ(service.ImageService::generateExpirationTimeForItem(), 185000);
    EXPECT_EQ(service.ImageService::getCurrentTime(), 5000);
    TimeUtils::overrideable::g_getNowFunc = savedNow;

    // The resolution record's template; other records are left alone.
    auto context = std::make_shared<model::TelemetryEventContext>();
    context->eventTree = std::make_shared<model::TelemetryEventNode>();
    context->submittable = true;
    service.onCreateEvent("other_record", "1", context);
    EXPECT_TRUE(context->eventTree->fields().empty());
    EXPECT_TRUE(context->submittable);
    service.onCreateEvent("thumbnailResolutionExceeded_record", "1", context);
    std::vector<std::string> keys;
    for (const auto& field : context->eventTree->fields())
        keys.push_back(field.first);
    EXPECT_EQ(keys,
        (std::vector<std::string>{"thumbnailResolutionExceeded", "width", "height", "messageId", "contentIndex"}));
    EXPECT_FALSE(context->submittable);
    EXPECT_EQ(context->eventType, "thumbnailResolutionExceeded");

    service.sendCorruptStateTelemetry(0);
    const auto sent = world.core->imageTelemetry->events("image_service_items_expired_event");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<int>(sent[0].fields.at(0).second), 0);
}

TEST(ImageFrame, AnAvatarIsFreshUntilTheClockPassesItsExpiry)
{
    ImageWorld world(false);
    auto adapter = std::make_shared<ScriptedAdapter>();
    adapter->answerUrls = true;
    std::vector<std::string> downloads;
    adapter->answerDownload = [&](const network::DownloadCallback& callback) {
        downloads.push_back("x");
        callback(100, teliq::NamedBool<teliq::FinishedBoolTag>(true), {7}, "", teliq::Result());
    };
    int urlRequests = 0;
    adapter->onUrls = [&](const std::vector<transport::AvatarWithSize>&) { ++urlRequests; };
    world.service->useAdapter(adapter);
    const teliq::guid user = id(3, 5);
    const int64_t now = world.service->now;
    const std::string sameUrl = "https://cdn.test/" + user.toTeliqString() + "/80";
    world.service->model()->storeAvatarImage(
        user, model::ImageSize::Small, std::make_shared<model::Image>(std::vector<uint8_t>{1}, now, sameUrl, false));

    // Expiring exactly now: fresh, nothing asked.
    EXPECT_TRUE(world.service->getAvatar(user, model::ImageSize::Small, false));
    EXPECT_FALSE(world.service->isAvatarExpired(user));
    EXPECT_EQ(urlRequests, 0);

    // A millisecond later: handed out and refreshed from the server at once,
    // the store skipped. The address is unchanged: no download, no event,
    // only a new expiry three to five hours ahead.
    world.service->now = now + 1;
    EXPECT_TRUE(world.service->isAvatarExpired(user));
    auto stale = world.service->getAvatar(user, model::ImageSize::Small, false);
    ASSERT_TRUE(stale);
    EXPECT_EQ(urlRequests, 1);
    EXPECT_TRUE(downloads.empty());
    auto renewed = world.service->model()->fetchImageFromMemory(user, ImageType::AVATAR, model::ImageSize::Small);
    ASSERT_TRUE(renewed);
    EXPECT_GE(renewed->expirationTime, now + 1 + 3 * 3600000);
    EXPECT_LE(renewed->expirationTime, now + 1 + 5 * 3600000);
    EXPECT_EQ(renewed->rawImageData, std::vector<uint8_t>{1});
    EXPECT_EQ(world.listener->count("avatar"), 0u);

    // Only the Small size counts for isAvatarExpired.
    const teliq::guid largeOnly = id(4, 5);
    world.service->model()->storeAvatarImage(
        largeOnly, model::ImageSize::Large, std::make_shared<model::Image>(std::vector<uint8_t>{1}, 0, "u", false));
    EXPECT_FALSE(world.service->isAvatarExpired(largeOnly));

    // Forced refresh of a fresh avatar with a new address downloads it.
    world.service->model()->storeAvatarImage(user, model::ImageSize::Small,
        std::make_shared<model::Image>(std::vector<uint8_t>{1}, model::Image::kNeverExpires, "old", false));
    world.service->getAvatar(user, model::ImageSize::Small, true);
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_EQ(world.listener->count("avatar", user), 1u);
    EXPECT_EQ(world.service->getAvatar(user, model::ImageSize::Small, false)->rawImageData, std::vector<uint8_t>{7});
}
