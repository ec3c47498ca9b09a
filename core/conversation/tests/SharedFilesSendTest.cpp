// The checks and branches of a send, a retry and a download, with the real
// adapter on the stand-in: refusals, missing files, whiteboards, provisional
// and unkeyed rooms, failed spaces, buffer uploads, the upload session's
// count, the files chosen for a retry and the download registry.
#include "SharedFilesTestSupport.h"

#include "core/encryption/ErrorCodes.h"

using namespace filestest;

namespace {

size_t spaceRequests(FilesWorld& world)
{
    return world.cloud.requests("/conversation/api/v1/conversations/").size();
}

MessagePtr onlyMessage(FilesWorld& world)
{
    auto all = world.room->getMessages();
    return all.size() == 1 ? all.front() : nullptr;
}

bool waitFailed(FilesWorld& world, const RoomPtr& room)
{
    return world.model->changed.waitFor([&] {
        for (const auto& m : room->getMessages())
            if (m->isSendFailed)
                return true;
        return false;
    });
}

} // namespace

TEST(SharedFilesSend, RefusedSendsAnswerTheirStatusAndLeaveNoTrace)
{
    FilesWorld world;
    const std::string file = world.makeFile("one.txt", 10);
    const teliq::guid unknown = roomtest::id(99, 3);
    struct Case {
        const char* name;
        teliq::guid room;
        std::string text;
        std::vector<FileData> files;
        bool serviceGone;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"no files, unknown room", unknown, "", {}, false, SendContentNoFiles},
        {"text too long, unknown room", unknown, std::string(10001, 'x'), {FileData(file, nullptr)}, false,
            SendContentTextTooLong},
        {"unknown room", unknown, "", {FileData(file, nullptr)}, false, SendContentUnknownRoom},
        {"every file missing", world.roomId, "", {FileData(world.files.path() + "/gone", nullptr)}, false,
            SendContentNoFiles},
        {"conversation service gone", world.roomId, "", {FileData(file, nullptr)}, true, SendContentServiceGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SharedContentManager> manager = world.manager;
        if (c.serviceGone) {
            // A manager whose conversation service is gone.
            auto service = std::make_shared<FilesConversations>();
            service->model = world.model;
            manager = std::make_shared<SharedContentManager>(
                teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(world.core)), service,
                teliq::handle<IConversationServiceFactory>(
                    std::shared_ptr<IConversationServiceFactory>(world.factory)));
            manager->init();
        }
        EXPECT_EQ(manager->sendContent(c.room, c.text, {}, c.files), c.status);
        EXPECT_TRUE(world.room->getMessages().empty());
    }
    EXPECT_EQ(spaceRequests(world), 0u);
}

TEST(SharedFilesSend, AFileMissingAtSendTimeDoesNotShiftTheOthers)
{
    FilesWorld world;
    const std::string first = world.makeFile("first.txt", 1000, 1);
    const std::string third = world.makeFile("third.txt", 3000, 3);
    ASSERT_EQ(world.manager->sendContent(world.roomId, "", {},
                  {FileData(first, nullptr), FileData(world.files.path() + "/missing.txt", nullptr),
                      FileData(third, nullptr)}),
        SendContentAccepted);
    ASSERT_TRUE(world.messages->waitPosts(1));
    const auto posted = world.messages->posts().front().second;
    ASSERT_EQ(posted->sharedContents->size(), 2u);
    const std::vector<std::pair<std::string, int64_t>> expected{{"first.txt", 1000}, {"third.txt", 3000}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& content = (*posted->sharedContents)[i];
        EXPECT_EQ(content.displayName, expected[i].first);
        EXPECT_FALSE(content.contentUrl.empty()) << i;
        bool found = false;
        const auto state = world.attachments();
        for (const auto& stored : state.at("contents").as_array())
            if (content.contentUrl.find(stored.at("id").as_string()) != std::string::npos) {
                found = true;
                EXPECT_EQ(stored.at("size").as_number().to_int64(), expected[i].second) << i;
            }
        EXPECT_TRUE(found) << i;
    }
}

TEST(SharedFilesSend, WhiteboardsCarryTheirEditActionAndRefusalsAddNothing)
{
    FilesWorld world;
    auto png = std::make_shared<model::Image>(imagetest::bytes(4000, 2));
    auto thumb = std::make_shared<model::Image>(imagetest::bytes(300, 5));
    struct Case {
        const char* name;
        std::string url;
        std::shared_ptr<model::Image> image;
        std::shared_ptr<model::Image> thumbnail;
        bool annotation;
        int32_t mimeKind; // -1: refused
    };
    const std::vector<Case> cases = {
        {"board", "https://boards.example/1", png, thumb, false, model::SharedContentAction::Whiteboard},
        {"annotation", "https://boards.example/2", png, thumb, true, model::SharedContentAction::AnnotatedImage},
        {"no address", "", png, thumb, false, -1},
        {"no picture", "https://boards.example/3", nullptr, thumb, false, -1},
        {"no thumbnail", "https://boards.example/4", png, nullptr, false, -1},
    };
    size_t posts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.room->setMessages({});
        world.manager->sendWhiteboard(
            world.roomId, "", {}, c.url, FileData(c.image, c.thumbnail, "board.png"), c.annotation);
        if (c.mimeKind < 0) {
            EXPECT_TRUE(world.room->getMessages().empty());
            continue;
        }
        ASSERT_TRUE(world.messages->waitPosts(++posts));
        const auto posted = world.messages->posts().back().second;
        ASSERT_EQ(posted->sharedContents->size(), 1u);
        const auto& content = posted->sharedContents->front();
        EXPECT_EQ(content.type, model::ActionableContent);
        EXPECT_EQ(content.size, 4000);
        ASSERT_EQ(content.actions.size(), 1u);
        EXPECT_EQ(content.actions[0].actionKind, model::SharedContentAction::Edit);
        EXPECT_EQ(content.actions[0].mimeKind, c.mimeKind);
        EXPECT_EQ(content.actions[0].link, c.url);
        EXPECT_FALSE(content.contentUrl.empty());
        ASSERT_TRUE(content.thumbnail);
        EXPECT_FALSE(content.thumbnail->remoteUrl.empty());
    }
}

TEST(SharedFilesSend, AProvisionalRoomIsMadeRealFirst)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "creation fails" : "creation succeeds");
        FilesWorld world;
        // The stand-in's room plays the room the server creates.
        const teliq::guid provisionalId = roomtest::id(5, 8);
        auto provisional = world.model->addRoom(provisionalId, "", true);
        world.rooms->fail = fails;
        world.rooms->realId = world.roomId;
        world.rooms->realKeyUrl = world.keyUrl;
        world.model->removeRoom(world.roomId);
        const std::string file = world.makeFile("p.txt", 500);
        ASSERT_EQ(world.manager->sendContent(provisionalId, "", {}, {FileData(file, nullptr)}), SendContentAccepted);
        if (fails) {
            ASSERT_TRUE(waitFailed(world, provisional));
            EXPECT_EQ(spaceRequests(world), 0u);
            EXPECT_TRUE(world.service->removed.empty());
            continue;
        }
        ASSERT_TRUE(world.messages->waitPosts(1));
        const auto [roomId, posted] = world.messages->posts().front();
        EXPECT_EQ(roomId, world.roomId);
        EXPECT_EQ(posted->encryptionKeyUrl, world.keyUrl);
        EXPECT_FALSE(posted->sharedContents->front().contentUrl.empty());
        ASSERT_EQ(world.service->removed.size(), 1u);
        EXPECT_EQ(world.service->removed[0], std::make_pair(provisionalId, true));
    }
}

TEST(SharedFilesSend, ARoomWithoutKeyIsKeyedFirstOrTheMessageFails)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "keying refused" : "keyed");
        FilesWorld world;
        world.room->setDefaultEncryptionKeyUrl("");
        world.encryption->refuse = refuse;
        const std::string file = world.makeFile("k.txt", 700);
        ASSERT_EQ(world.manager->sendContent(world.roomId, "", {}, {FileData(file, nullptr)}), SendContentAccepted);
        if (refuse) {
            ASSERT_TRUE(waitFailed(world, world.room));
            EXPECT_EQ(spaceRequests(world), 0u);
            continue;
        }
        ASSERT_TRUE(world.messages->waitPosts(1));
        const auto posted = world.messages->posts().front().second;
        EXPECT_EQ(world.encryption->keyings.load(), 1);
        EXPECT_EQ(posted->encryptionKeyUrl, world.room->getDefaultEncryptionKeyUrl());
        EXPECT_EQ(posted->encryptionKeyUrl.rfind("kms://127.0.0.1/keys/new-", 0), 0u);
    }
}

TEST(SharedFilesSend, ARefusedSpaceOrTransferMarksTheMessageAndItsEntryFailed)
{
    struct Case {
        const char* name;
        const char* rule;
        size_t spaceRequests;
    };
    const std::vector<Case> cases = {
        {"no space address", R"({"method": "PUT", "path_prefix": "/conversation/api/v1/conversations/", "json": {}})",
            1},
        {"no hidden space address",
            R"({"method": "PUT", "path_prefix": "/conversation/api/v1/conversations/", "delay_ms": 1})"
            "|"
            R"({"method": "PUT", "path_prefix": "/conversation/api/v1/conversations/", "json": {}})",
            2},
        {"transfer refused", R"({"method": "PUT", "path_prefix": "/attachments/v1/uploads/", "status": 403})", 2},
        {"finish without address",
            R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "delay_ms": 1})"
            "|"
            R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "json": {}})",
            2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesWorld world;
        std::string rules = c.rule;
        for (size_t start = 0; start <= rules.size();) {
            const auto end = rules.find('|', start);
            world.cloud.addFailure(web::json::value::parse(rules.substr(start, end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        const std::string file = world.makeFile("f.txt", 2000);
        ASSERT_EQ(world.manager->sendContent(world.roomId, "", {}, {FileData(file, nullptr)}), SendContentAccepted);
        ASSERT_TRUE(waitFailed(world, world.room));
        EXPECT_EQ(spaceRequests(world), c.spaceRequests);
        EXPECT_TRUE(world.messages->posts().empty());
        const auto message = onlyMessage(world);
        ASSERT_TRUE(message);
        if (c.spaceRequests == 2 && std::string(c.name) != "no hidden space address") {
            EXPECT_TRUE(message->sharedContents->front().isFailed);
            EXPECT_TRUE(message->sharedContents->front().contentUrl.empty());
        }
    }
}

TEST(SharedFilesSend, EncryptAndSendContentReportsOnceWithAddressAndReference)
{
    FilesWorld world;
    struct Outcome {
        std::string url;
        std::string scr;
        teliq::Result result;
    };
    auto run = [&](const std::shared_ptr<model::EncryptionKey>& key) {
        auto outcome = std::make_shared<std::vector<Outcome>>();
        auto done = std::make_shared<Waitable>();
        auto mutex = std::make_shared<std::mutex>();
        world.manager->encryptAndSendContent(world.roomId, key, imagetest::bytes(9000, 6),
            [outcome, done, mutex](const std::string& url, const std::string& scr, const teliq::Result& result) {
                {
                    std::lock_guard lock(*mutex);
                    outcome->push_back({url, scr, result});
                }
                done->notify();
            });
        EXPECT_TRUE(done->waitFor([&] {
            std::lock_guard lock(*mutex);
            return !outcome->empty();
        }));
        std::lock_guard lock(*mutex);
        return *outcome;
    };
    auto none = run(nullptr);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].result.errorCode, encryption::error_codes::invalid_input);
    EXPECT_TRUE(none[0].url.empty());
    EXPECT_EQ(spaceRequests(world), 0u);

    const auto key = world.core->encryption->addKey(world.keyUrl);
    auto good = run(key);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_FALSE(good[0].result.errorHappened());
    EXPECT_FALSE(good[0].url.empty());
    EXPECT_FALSE(good[0].scr.empty());
    // The reference opens the stored bytes.
    auto decrypter = encryption::createContentDecrypter(good[0].scr, key);
    ASSERT_TRUE(decrypter);

    world.cloud.addFailure(
        web::json::value::parse(R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "status": 403})"));
    auto refused = run(key);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].result.errorCode, 1);
}

TEST(SharedFilesSend, UploadSessionEndsEachUploadOnce)
{
    auto make = [](int count) {
        return std::make_shared<UploadSession>(
            count, nullptr, teliq::guid(), FileData("x", nullptr), std::vector<FileData>(), "", "", 0);
    };
    using End = UploadSession::End;
    struct Step {
        UploadSession::Upload upload;
        bool failed;
        End expected;
    };
    struct Case {
        const char* name;
        int count;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"one upload", 1, {{UploadSession::Primary, false, End::Complete}}},
        {"both succeed", 2,
            {{UploadSession::Thumbnail, false, End::Waiting}, {UploadSession::Primary, false, End::Complete}}},
        {"thumbnail fails first", 2,
            {{UploadSession::Thumbnail, true, End::Failed}, {UploadSession::Primary, false, End::Failed}}},
        {"primary fails last", 2,
            {{UploadSession::Thumbnail, false, End::Waiting}, {UploadSession::Primary, true, End::Failed}}},
        {"an upload ends once", 2,
            {{UploadSession::Primary, true, End::Failed}, {UploadSession::Primary, true, End::AlreadyEnded},
                {UploadSession::Primary, false, End::AlreadyEnded}, {UploadSession::Thumbnail, false, End::Failed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = make(c.count);
        for (const auto& step : c.steps)
            EXPECT_EQ(session->endUpload(step.upload, step.failed), step.expected);
    }
    // The raw count: false, true, then an assertion and true.
    enctest::AssertRecorder asserted;
    auto session = make(2);
    std::lock_guard lock(session->mutex);
    EXPECT_FALSE(session->_dec());
    EXPECT_TRUE(session->_dec());
    EXPECT_TRUE(asserted.expressions().empty());
    EXPECT_TRUE(session->_dec());
    EXPECT_EQ(asserted.expressions(), std::vector<std::string>{"outStandingPendingFilesCount >= 0"});
}

TEST(SharedFilesSend, ARetryTakesTheFilesNotUploadedAtTheirPositions)
{
    auto image = std::make_shared<model::Image>(imagetest::bytes(10));
    auto thumb = std::make_shared<model::Image>(imagetest::bytes(4));
    auto content
        = [&](const std::string& url, bool failed, const std::string& path, std::shared_ptr<model::Image> bytes) {
              model::SharedContent c(model::File, teliq::guid::generateGuid(), "n", 1, "", url, "", nullptr, "",
                  std::move(bytes), model::NotDownloaded, {}, {});
              c.isFailed = failed;
              c.localPath = path;
              if (path == "/with/thumb")
                  c.thumbnail = std::make_shared<model::ContentThumbnail>("", "", thumb, 1, 1, true);
              return c;
          };
    model::Message message;
    message.sharedContents = std::vector<model::SharedContent>{
        content("https://done/0", false, "/a", nullptr),
        content("https://done/1", true, "/with/thumb", nullptr),
        content("", false, "", image),
        content("https://done/3", false, "/d", nullptr),
    };
    const auto files = SharedContentManager::extractFilesToResend(message);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].contentIndex, 1);
    EXPECT_EQ(files[0].name, "/with/thumb");
    EXPECT_EQ(files[0].thumbnail, thumb);
    EXPECT_FALSE(files[0].image);
    EXPECT_EQ(files[1].contentIndex, 2);
    EXPECT_EQ(files[1].image, image);
    EXPECT_EQ(files[1].name.rfind("teliq-", 0), 0u);
    EXPECT_EQ(files[1].name.substr(files[1].name.size() - 5), "Z.jpg");
    message.sharedContents->clear();
    EXPECT_TRUE(SharedContentManager::extractFilesToResend(message).empty());
}

TEST(SharedFilesSend, ARetryWithEverythingUploadedPostsAfterTheSpaces)
{
    FilesWorld world;
    model::SharedContent done(model::File, teliq::guid::generateGuid(), "d", 1, "", "https://done/0", "scr", nullptr,
        "", nullptr, model::NotDownloaded, {}, {});
    auto message
        = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "", model::RichText,
            nullptr, nullptr, world.keyUrl, 1, true, false, false, false, std::vector<model::SharedContent>{done}, "");
    world.model->addMessage(world.room, message);
    world.manager->retrySendContent(world.roomId, message);
    ASSERT_TRUE(world.messages->waitPosts(1));
    EXPECT_EQ(spaceRequests(world), 2u);
    EXPECT_TRUE(world.cloud.requests("/attachments/v1/").empty());

    // A message without contents is refused with an assertion.
    enctest::AssertRecorder asserted;
    world.manager->retrySendContent(world.roomId, std::make_shared<model::Message>());
    EXPECT_EQ(asserted.expressions(), std::vector<std::string>{"message->sharedContents"});
}

TEST(SharedFilesDownload, RequestsThatCannotStartEndAsFailedWithoutProgress)
{
    FilesWorld world;
    model::SharedContent one(model::File, teliq::guid::generateGuid(), "x", 1, "", "https://x", "scr", nullptr, "",
        nullptr, model::NotDownloaded, {}, {});
    auto message = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "",
        model::RichText, nullptr, nullptr, world.keyUrl, 1, true, false, false, false,
        std::vector<model::SharedContent>{one, one}, "");
    auto plain
        = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "", model::RichText,
            nullptr, nullptr, world.keyUrl, 1, true, false, false, false, std::vector<model::SharedContent>{}, "");
    world.model->addMessage(world.room, message);
    world.model->addMessage(world.room, plain);
    struct Case {
        const char* name;
        teliq::guid messageId;
        int32_t index;
    };
    const std::vector<Case> cases = {
        {"index past the end", message->messageId, 2},
        {"negative index", message->messageId, -1},
        {"message without files", plain->messageId, 0},
        {"unknown message", roomtest::id(40, 4), 0},
        {"bad reference", message->messageId, 1},
    };
    auto closed = [&] {
        std::vector<std::string> outcomes;
        for (const auto& u : world.core->imageTelemetry->of("file_transfer_record"))
            if (u.key == "submittable")
                outcomes.push_back(u.value);
        return outcomes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.notifications->clear();
        const size_t before = closed().size();
        world.manager->downloadSharedContent(world.roomId, c.messageId, c.index, world.downloadFolder());
        ASSERT_EQ(world.notifications->waitOutcome(), "failed");
        EXPECT_EQ(world.notifications->of("failed").front().value, 0);
        EXPECT_EQ(world.notifications->of("failed").front().index, c.index);
        // Its telemetry event is closed, as failed.
        const auto after = closed();
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), "false");
        if (std::string(c.name) != "bad reference") {
            EXPECT_EQ(world.notifications->count("progress"), 0u);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(world.downloadFolder()));
}

TEST(SharedFilesDownload, AMessageThatChangesBeforeItsKeyArrivesEndsAsFailed)
{
    FilesWorld world;
    model::SharedContent one(model::File, teliq::guid::generateGuid(), "x", 1, "", "https://x", "scr", nullptr, "",
        nullptr, model::NotDownloaded, {}, {});
    auto message
        = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "", model::RichText,
            nullptr, nullptr, world.keyUrl, 1, true, false, false, false, std::vector<model::SharedContent>{one}, "");
    world.model->addMessage(world.room, message);
    world.keys->hold = true;
    world.downloads->downloadFile(world.roomId, message->messageId, 0, false);
    ASSERT_TRUE(world.notifications->waitFor("progress"));
    EXPECT_TRUE(world.downloads->getSharedContentDownloadInProgress(world.roomId, message->messageId, 0));
    world.room->setMessages({});
    ASSERT_TRUE(world.keys->releaseHeld(world.keyUrl));
    ASSERT_EQ(world.notifications->waitOutcome(), "failed");
    EXPECT_FALSE(world.downloads->getSharedContentDownloadInProgress(world.roomId, message->messageId, 0));
}

TEST(FileDownloadRegistry, EntriesAndTheWishToOpen)
{
    FilesWorld world;
    model::SharedContent one(model::File, teliq::guid::generateGuid(), "x", 1, "", "https://x", "scr", nullptr, "",
        nullptr, model::NotDownloaded, {}, {});
    auto message
        = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "", model::RichText,
            nullptr, nullptr, world.keyUrl, 1, true, false, false, false, std::vector<model::SharedContent>{one}, "");
    world.model->addMessage(world.room, message);
    const auto m = message->messageId;
    auto& registry = *world.downloads;
    world.keys->hold = true;

    EXPECT_EQ(getDownloadEntry(world.roomId, m, 0), world.roomId.toTeliqString() + ":" + m.toTeliqString() + ":0");
    // A request for an unknown room or message leaves no entry.
    registry.downloadFile(roomtest::id(70, 2), m, 0, true);
    registry.downloadFile(world.roomId, roomtest::id(71, 2), 0, true);
    EXPECT_FALSE(registry.getSharedContentDownloadInProgress(roomtest::id(70, 2), m, 0));
    EXPECT_FALSE(registry.getSharedContentDownloadInProgress(world.roomId, roomtest::id(71, 2), 0));
    EXPECT_EQ(world.service->downloads.load(), 0);

    // false then true: raised; true then false: never lowered.
    registry.downloadFile(world.roomId, m, 0, false);
    EXPECT_FALSE(registry.getSharedContentLaunchAfterDownload(world.roomId, m, 0));
    registry.downloadFile(world.roomId, m, 0, true);
    EXPECT_TRUE(registry.getSharedContentLaunchAfterDownload(world.roomId, m, 0));
    registry.downloadFile(world.roomId, m, 0, false);
    EXPECT_TRUE(registry.getSharedContentLaunchAfterDownload(world.roomId, m, 0));
    EXPECT_EQ(world.service->downloads.load(), 1);

    // Completion opens what was wished for and forgets the entry.
    const std::string path = world.makeFile("done.txt", 3);
    registry.onDownloadComplete(world.roomId, m, 0, path);
    EXPECT_EQ(world.platform->opened(), std::vector<std::string>{path});
    EXPECT_FALSE(registry.getSharedContentDownloadInProgress(world.roomId, m, 0));
    // Without an entry nothing is opened.
    registry.onDownloadComplete(world.roomId, m, 0, path);
    EXPECT_EQ(world.platform->opened().size(), 1u);

    // A failure forgets the entry: the next request starts a new download.
    registry.setSharedContentLaunchAfterDownload(world.roomId, m, 1, false);
    registry.onDownloadFailed(world.roomId, m, 1);
    EXPECT_FALSE(registry.getSharedContentDownloadInProgress(world.roomId, m, 1));

    // launchFile: an existing file is handed over; a missing one is fetched to be opened.
    EXPECT_TRUE(registry.launchFile(path, world.roomId, m, 0, false));
    EXPECT_FALSE(registry.launchFile(world.files.path() + "/nope", world.roomId, m, 0, false));
    EXPECT_EQ(world.service->downloads.load(), 1);
    EXPECT_FALSE(registry.launchFile(world.files.path() + "/nope", world.roomId, m, 0, true));
    EXPECT_EQ(world.service->downloads.load(), 2);
    EXPECT_TRUE(registry.getSharedContentLaunchAfterDownload(world.roomId, m, 0));
}
