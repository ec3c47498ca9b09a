// A transfer whose result carries the error flag is a failure whatever its
// error code: nothing is cached, stored or announced, and no success is
// reported. The adapter is scripted so that the result can be made so.
#include "ImageTestSupport.h"

#include "core/model/Conversation.h"
#include "core/model/Message.h"

using namespace imagetest;

namespace {

teliq::Result errorFlagOnly()
{
    teliq::Result result;
    result.isError = true;
    result.errorCode = 0;
    return result;
}

// Answers every download at once with some bytes and the error flag alone.
std::function<void(const network::DownloadCallback&)> flaggedAnswer(std::atomic<int>& calls, Waitable& signal)
{
    return [&calls, &signal](const network::DownloadCallback& callback) {
        callback(100, teliq::NamedBool<teliq::FinishedBoolTag>(true), {1, 2, 3}, "", errorFlagOnly());
        ++calls;
        signal.notify();
    };
}

} // namespace

TEST(ImageFailure, AnAvatarDownloadWithTheErrorFlagIsNoAvatar)
{
    ImageWorld world(false);
    auto adapter = std::make_shared<ScriptedAdapter>();
    adapter->answerUrls = true;
    std::atomic<int> calls{0};
    Waitable signal;
    adapter->answerDownload = flaggedAnswer(calls, signal);
    world.service->useAdapter(adapter);
    std::vector<std::shared_ptr<model::Image>> answers;
    world.service->getImageAsync(id(1, 5), nullptr, teliq::guid(), 0, true, model::ImageSize::Small, true,
        [&](const std::shared_ptr<model::Image>& image) { answers.push_back(image); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], nullptr);
    EXPECT_EQ(
        world.service->model()->fetchImageFromMemory(id(1, 5), ImageType::AVATAR, model::ImageSize::Small), nullptr);
    EXPECT_EQ(world.service->pendingRequestCount(), 0u);
    EXPECT_EQ(world.room.count("Avatar"), 0u);
}

TEST(ImageFailure, AThumbnailDownloadWithTheErrorFlagIsReportedAsFailed)
{
    ImageWorld world(false);
    auto adapter = std::make_shared<ScriptedAdapter>();
    std::atomic<int> calls{0};
    Waitable signal;
    adapter->answerDownload = flaggedAnswer(calls, signal);
    world.service->useAdapter(adapter);
    world.core->encryption->addKey("kms://k");
    auto room = world.conversations->addRoom(id(1, 2));
    auto message = std::make_shared<model::Message>();
    message->messageId = id(1, 3);
    message->encryptionKeyUrl = "kms://k";
    message->sharedContents = std::vector<model::SharedContent>{model::SharedContent(model::Sticky, id(1, 7), "here",
        10, "", "", "", std::make_shared<model::ContentThumbnail>("https://maps.test/1.png", "", nullptr, 10, 10, true),
        "", nullptr, model::NotDownloaded, {}, {})};
    room->setMessages({message});
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), id(1, 3), 0), nullptr);
    ASSERT_TRUE(world.listener->waitCount("thumbnailFailed", 1));
    EXPECT_EQ(world.listener->count("thumbnail"), 0u);
    EXPECT_EQ(
        world.service->model()->fetchImageFromMemory(id(1, 7), ImageType::THUMBNAIL, model::ImageSize::Small), nullptr);
}

TEST(ImageFailure, ARoomAvatarDownloadWithTheErrorFlagIsNoEmptyAvatarAndTheQueueGoesOn)
{
    ImageWorld world(false);
    auto adapter = std::make_shared<ScriptedAdapter>();
    std::atomic<int> calls{0};
    Waitable signal;
    adapter->answerDownload = flaggedAnswer(calls, signal);
    world.service->useAdapter(adapter);
    auto key = world.core->encryption->addKey("kms://room");
    auto encrypter = encryption::createContentEncrypter(key);
    encrypter->encrypt({1, 2, 3});
    auto room = world.conversations->addRoom(id(1, 2));
    room->setAvatarFields({"kms://room", "https://cdn.test/room", encrypter->getSecureContentReference("x")});
    // A stale avatar in memory: a download "without avatar" would fire an event and drop it.
    world.service->model()->storeAvatarImage(id(1, 2), model::ImageSize::Small,
        std::make_shared<model::Image>(std::vector<uint8_t>{9}, 0, model::ImageSize::Small, -1, -1, ""));
    world.service->getRoomAvatar(id(1, 2), false);
    ASSERT_TRUE(signal.waitFor([&] { return calls.load() == 1; }));
    world.service->getRoomAvatar(id(1, 2), false);
    ASSERT_TRUE(signal.waitFor([&] { return calls.load() == 2; }));
    // Only the store reads announced the stale copy; no failure did.
    world.room.drain();
    auto kept = world.service->model()->fetchImageFromMemory(id(1, 2), ImageType::AVATAR, model::ImageSize::Small);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rawImageData, std::vector<uint8_t>{9});
}

TEST(ImageFailure, AnUploadWithTheErrorFlagFailsOnceAndTheSessionStaysOpen)
{
    ImageWorld world(false);
    auto adapter = std::make_shared<ScriptedAdapter>();
    adapter->uploadResult = errorFlagOnly();
    world.service->useAdapter(adapter);
    std::vector<std::pair<int, UploadStatus>> reports;
    world.service->uploadSelfAvatar({1, 2, 3}, [&](int p, UploadStatus s) { reports.emplace_back(p, s); });
    EXPECT_EQ(reports, (std::vector<std::pair<int, UploadStatus>>{{0, UploadStatus::Failed}}));
    EXPECT_EQ(adapter->closes.load(), 0);
}
