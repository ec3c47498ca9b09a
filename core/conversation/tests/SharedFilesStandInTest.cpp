// Shared files against the local stand-in: real HTTPS through the real HTTP
// client and conversation adapter, real content keys and ciphers, the files
// service's spaces, upload sessions, transfers and downloads.
#include "SharedFilesTestSupport.h"

#include <sys/stat.h>

using namespace filestest;

namespace {

struct Sent {
    MessagePtr message;
    std::vector<unsigned char> plain;
};

// Sends one file of that size (with a thumbnail when asked) and waits for the post.
Sent sendOne(FilesWorld& world, size_t size, bool thumbnail, const std::string& name = "report.pdf")
{
    Sent sent;
    const std::string path = world.makeFile(name, size);
    sent.plain = readFile(path);
    std::shared_ptr<model::Image> picture;
    if (thumbnail)
        picture = std::make_shared<model::Image>(imagetest::bytes(700, 9));
    EXPECT_EQ(world.manager->sendContent(world.roomId, "", {}, {FileData(path, picture)}), SendContentAccepted);
    EXPECT_TRUE(world.messages->waitPosts(1));
    auto posts = world.messages->posts();
    if (!posts.empty())
        sent.message = posts.back().second;
    return sent;
}

std::vector<std::string> paths(const std::vector<localcloud::RecordedRequest>& requests)
{
    std::vector<std::string> out;
    for (const auto& r : requests)
        out.push_back(r.method + " " + r.path.substr(0, r.path.find('?')));
    return out;
}

// The one stored content at that download address.
web::json::value contentAt(FilesWorld& world, const std::string& downloadUrl)
{
    const auto state = world.attachments();
    for (const auto& content : state.at("contents").as_array()) {
        const std::string id = content.at("id").as_string();
        if (downloadUrl.find("/contents/" + id + "/") != std::string::npos)
            return content;
    }
    return web::json::value::null();
}

bool waitFailedMessage(FilesWorld& world)
{
    return world.model->changed.waitFor([&] {
        for (const auto& m : world.room->getMessages())
            if (m->isSendFailed)
                return true;
        return false;
    });
}

} // namespace

TEST(SharedFilesStandIn, UploadSequenceSendsOnlyCiphertextAndPostsTheAddressAndReference)
{
    FilesWorld world;
    nettest::ScopedLogCapture logs;
    world.cloud.clearRequests();
    const size_t size = 300 * 1024 + 17;
    const Sent sent = sendOne(world, size, true);
    ASSERT_TRUE(sent.message);

    // Space, hidden space, then the thumbnail and the file in their sessions.
    const auto conversation = paths(world.cloud.requests("/conversation/api/v1/conversations/"));
    const std::string base = "/conversation/api/v1/conversations/" + world.roomId.toTeliqString();
    ASSERT_EQ(conversation, (std::vector<std::string>{"PUT " + base + "/space", "PUT " + base + "/space/hidden"}));
    // Per upload: the session with the plain size, the bytes, the finish with the same size.
    std::multiset<int64_t> announced;
    std::multiset<int64_t> finished;
    for (const auto& r : world.cloud.requests("/attachments/v1/spaces/")) {
        const auto body = web::json::value::parse(r.body);
        if (r.path.size() > 16 && r.path.compare(r.path.size() - 16, 16, "/upload_sessions") == 0)
            announced.insert(body.at("fileSize").as_number().to_int64());
        else if (r.path.size() > 7 && r.path.compare(r.path.size() - 7, 7, "/finish") == 0)
            finished.insert(body.at("size").as_number().to_int64());
    }
    EXPECT_EQ(announced, (std::multiset<int64_t>{700, static_cast<int64_t>(size)}));
    EXPECT_EQ(finished, announced);
    const auto uploads = world.cloud.requests("/attachments/v1/uploads/");
    EXPECT_EQ(uploads.size(), 2u);

    // The post carries the address and a reference for the file and its thumbnail.
    ASSERT_TRUE(sent.message->sharedContents);
    ASSERT_EQ(sent.message->sharedContents->size(), 1u);
    const auto& content = sent.message->sharedContents->front();
    EXPECT_TRUE(content.isUploaded);
    EXPECT_FALSE(content.isFailed);
    EXPECT_FALSE(content.scr.empty());
    EXPECT_NE(content.contentUrl.find("/attachments/v1/spaces/"), std::string::npos);
    ASSERT_TRUE(content.thumbnail);
    EXPECT_FALSE(content.thumbnail->scr.empty());
    EXPECT_FALSE(content.thumbnail->remoteUrl.empty());
    EXPECT_NE(content.scr.find('.'), std::string::npos) << "a compact JWE";
    EXPECT_EQ(content.scr.find(content.contentUrl), std::string::npos) << "the reference is sealed";

    // What the service stored: as many bytes as the file, none of them the plaintext's.
    const auto stored = contentAt(world, content.contentUrl);
    ASSERT_FALSE(stored.is_null());
    EXPECT_EQ(stored.at("size").as_number().to_int64(), static_cast<int64_t>(size));
    EXPECT_NE(stored.at("sha256").as_string(), sha256Hex(sent.plain));
    EXPECT_FALSE(world.message(sent.message->messageId)->isSendFailed);

    // Transfer addresses carry their credential: it never reaches the log.
    ASSERT_TRUE(logs.capture->waitFor("updating url to: "));
    ASSERT_TRUE(logs.capture->waitFor("updating thumbnail to: "));
    EXPECT_EQ(logs.capture->count("token="), 0);

    // One telemetry event per upload, each closed as a success.
    std::vector<std::string> closed;
    for (const auto& u : world.core->imageTelemetry->of("file_transfer_record"))
        if (u.key == "submittable")
            closed.push_back(u.value);
    EXPECT_EQ(closed, (std::vector<std::string>{"true", "true"}));

    // Progress: 0 first, 100 last and only once done.
    const auto progress = world.notifications->of("upload");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().value, 0);
    EXPECT_EQ(progress.back().value, 100);
    for (size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_LT(progress[i].value, 100);
}

TEST(SharedFilesStandIn, DownloadRoundTripWritesThePlainFileAndRecordsIt)
{
    FilesWorld world;
    const Sent sent = sendOne(world, 2 * 1024 * 1024 + 5, false, "notes.bin");
    ASSERT_TRUE(sent.message);
    const auto id = sent.message->messageId;

    world.downloads->downloadFile(world.roomId, id, 0, true);
    ASSERT_EQ(world.notifications->waitOutcome(), "complete");
    const auto complete = world.notifications->of("complete").front();
    EXPECT_EQ(complete.path, world.downloadFolder() + "notes.bin");
    EXPECT_EQ(readFile(complete.path), sent.plain);

    struct stat info { };
    ASSERT_EQ(::stat(complete.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH), 0u);

    const auto& content = world.message(id)->sharedContents->front();
    EXPECT_EQ(content.downloadPath, complete.path);
    EXPECT_EQ(content.downloadState, model::Downloaded);
    EXPECT_EQ(world.notifications->of("progress").front().value, 0);
    EXPECT_EQ(world.notifications->of("progress").back().value, 100);
    // Done: the entry is forgotten and the file was handed to the desktop.
    EXPECT_FALSE(world.downloads->getSharedContentDownloadInProgress(world.roomId, id, 0));
    EXPECT_EQ(world.platform->opened(), std::vector<std::string>{complete.path});
}

TEST(SharedFilesStandIn, TamperedOrTruncatedDownloadsAreRefusedAndRemoved)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    const std::vector<Case> cases = {
        {"flipped byte", [](std::vector<unsigned char>& b) { b[b.size() / 3] ^= 0x01; }},
        {"truncated", [](std::vector<unsigned char>& b) { b.resize(b.size() - 1000); }},
        {"truncated to nothing", [](std::vector<unsigned char>& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesWorld world;
        auto key = world.core->encryption->addKey(world.keyUrl);
        auto encrypter = encryption::createContentEncrypter(key);
        const auto plain = imagetest::bytes(64 * 1024 + 3);
        auto sealed = encrypter->encrypt(plain);
        const std::string url = world.cloud.transferBaseUrl() + "/files/damaged";
        const std::string scr = encrypter->getSecureContentReference(url);
        c.damage(sealed);
        world.cloud.putBlob("damaged", sealed);
        model::SharedContent content(model::File, teliq::guid::generateGuid(), "damaged.txt",
            static_cast<int64_t>(plain.size()), "", url, scr, nullptr, "", nullptr, model::NotDownloaded, {}, {});
        auto message = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "",
            model::RichText, nullptr, nullptr, world.keyUrl, 1, true, false, false, false,
            std::vector<model::SharedContent>{content}, "");
        world.model->addMessage(world.room, message);

        world.downloads->downloadFile(world.roomId, message->messageId, 0, true);
        ASSERT_EQ(world.notifications->waitOutcome(), "failed");
        EXPECT_EQ(world.notifications->count("complete"), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(world.downloadFolder()));
        EXPECT_EQ(world.message(message->messageId)->sharedContents->front().downloadState, model::NotDownloaded);
        EXPECT_TRUE(world.platform->opened().empty());
        // Forgotten, so it can be fetched again.
        EXPECT_FALSE(world.downloads->getSharedContentDownloadInProgress(world.roomId, message->messageId, 0));
    }
}

TEST(SharedFilesStandIn, AForbiddenCharacterBesideATakenNameGetsTheNextFreeName)
{
    FilesWorld world;
    auto key = world.core->encryption->addKey(world.keyUrl);
    auto encrypter = encryption::createContentEncrypter(key);
    const auto plain = imagetest::bytes(5000, 4);
    const std::string url = world.cloud.transferBaseUrl() + "/files/ab";
    world.cloud.putBlob("ab", encrypter->encrypt(plain));
    const std::string scr = encrypter->getSecureContentReference(url);
    model::SharedContent content(model::File, teliq::guid::generateGuid(), "a:b.txt", 5000, "", url, scr, nullptr, "",
        nullptr, model::NotDownloaded, {}, {});
    auto message = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "",
        model::RichText, nullptr, nullptr, world.keyUrl, 1, true, false, false, false,
        std::vector<model::SharedContent>{content}, "");
    world.model->addMessage(world.room, message);
    const std::vector<unsigned char> mine{'k', 'e', 'e', 'p'};
    writeFile(world.downloadFolder() + "a_b.txt", mine);

    world.downloads->downloadFile(world.roomId, message->messageId, 0, false);
    ASSERT_EQ(world.notifications->waitOutcome(), "complete");
    EXPECT_EQ(world.notifications->of("complete").front().path, world.downloadFolder() + "a_b(1).txt");
    EXPECT_EQ(readFile(world.downloadFolder() + "a_b(1).txt"), plain);
    EXPECT_EQ(readFile(world.downloadFolder() + "a_b.txt"), mine);
    EXPECT_TRUE(world.platform->opened().empty());
}

TEST(SharedFilesStandIn, TwoQuickRequestsForOneFileStartOneDownload)
{
    FilesWorld world;
    const Sent sent = sendOne(world, 100 * 1024, false, "twice.dat");
    ASSERT_TRUE(sent.message);
    world.cloud.clearRequests();
    const auto id = sent.message->messageId;
    world.downloads->downloadFile(world.roomId, id, 0, false);
    world.downloads->downloadFile(world.roomId, id, 0, true);
    ASSERT_EQ(world.notifications->waitOutcome(), "complete");
    EXPECT_EQ(world.service->downloads.load(), 1);
    EXPECT_EQ(world.notifications->count("complete"), 1u);
    // The second request raised the wish to open it.
    EXPECT_EQ(world.platform->opened().size(), 1u);
    size_t gets = 0;
    for (const auto& r : world.cloud.requests("/attachments/v1/spaces/"))
        gets += r.method == "GET";
    EXPECT_EQ(gets, 1u);
}

TEST(SharedFilesStandIn, RetryAfterAFailedUploadSendsTheRestIntoTheirOwnEntries)
{
    FilesWorld world;
    const std::vector<size_t> sizes{11000, 22000, 33000};
    std::vector<FileData> files;
    std::vector<std::vector<unsigned char>> plains;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto path = world.makeFile("part" + std::to_string(i) + ".bin", sizes[i], static_cast<uint8_t>(i + 1));
        plains.push_back(readFile(path));
        files.emplace_back(path, nullptr);
    }
    // The first file's session and finish go through; the second file's session is refused once.
    for (const char* rule : {R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "delay_ms": 1})",
             R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "delay_ms": 1})",
             R"({"method": "POST", "path_prefix": "/attachments/v1/spaces/", "status": 403})"})
        world.cloud.addFailure(web::json::value::parse(rule));

    ASSERT_EQ(world.manager->sendContent(world.roomId, "three", {}, files), SendContentAccepted);
    teliq::guid id;
    ASSERT_TRUE(world.model->changed.waitFor([&] {
        for (const auto& m : world.room->getMessages())
            if (m->isSendFailed) {
                id = m->messageId;
                return true;
            }
        return false;
    }));
    auto failed = world.message(id);
    ASSERT_EQ(failed->sharedContents->size(), 3u);
    EXPECT_FALSE((*failed->sharedContents)[0].contentUrl.empty());
    EXPECT_TRUE((*failed->sharedContents)[1].isFailed);
    EXPECT_TRUE((*failed->sharedContents)[1].contentUrl.empty());
    EXPECT_TRUE((*failed->sharedContents)[2].contentUrl.empty());
    EXPECT_TRUE(world.messages->posts().empty());
    const std::string firstUrl = (*failed->sharedContents)[0].contentUrl;

    // The message manager clears the message's flag, then hands it over.
    world.model->cloneAndUpdateMessages(world.room, {failed}, [](const MessagePtr& m) { m->isSendFailed = false; });
    world.manager->retrySendContent(world.roomId, world.message(id));
    ASSERT_TRUE(world.messages->waitPosts(1));
    const auto posted = world.messages->posts().front().second;
    ASSERT_EQ(posted->sharedContents->size(), 3u);
    EXPECT_EQ((*posted->sharedContents)[0].contentUrl, firstUrl) << "the uploaded file is not sent again";
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto& content = (*posted->sharedContents)[i];
        EXPECT_FALSE(content.isFailed);
        const auto stored = contentAt(world, content.contentUrl);
        ASSERT_FALSE(stored.is_null()) << i;
        EXPECT_EQ(stored.at("size").as_number().to_int64(), static_cast<int64_t>(sizes[i])) << i;
    }
    EXPECT_EQ(world.attachments().at("contents").as_array().size(), 3u);

    // Each entry decrypts to its own file.
    for (int32_t i = 0; i < 3; ++i) {
        const size_t before = world.notifications->count("complete");
        world.downloads->downloadFile(world.roomId, posted->messageId, i, false);
        ASSERT_TRUE(world.notifications->waitFor("complete", before + 1));
        EXPECT_EQ(readFile(world.notifications->of("complete").back().path), plains[static_cast<size_t>(i)]) << i;
    }
}

TEST(SharedFilesStandIn, AFailedUploadOfASessionStopsTheMessageWhateverTheOtherDoes)
{
    FilesWorld world;
    // Each of two files carries a thumbnail; the first transfer of the
    // first file (thumbnail or file, whichever starts first) is refused.
    std::vector<FileData> files;
    for (int i = 0; i < 2; ++i)
        files.emplace_back(world.makeFile("s" + std::to_string(i) + ".bin", 50000, static_cast<uint8_t>(i + 1)),
            std::make_shared<model::Image>(imagetest::bytes(600, 2)));
    world.cloud.addFailure(
        web::json::value::parse(R"({"method": "PUT", "path_prefix": "/attachments/v1/uploads/", "status": 403})"));
    ASSERT_EQ(world.manager->sendContent(world.roomId, "", {}, files), SendContentAccepted);

    // Both uploads of the first file end: their two telemetry records close.
    auto& telemetry = *world.core->imageTelemetry;
    auto closed = [&] {
        size_t n = 0;
        for (const auto& u : telemetry.of("file_transfer_record"))
            n += u.key == "submittable";
        return n;
    };
    ASSERT_TRUE(telemetry.signal.waitFor([&] { return closed() >= 2; }));
    ASSERT_TRUE(waitFailedMessage(world));
    auto message = world.room->getMessages().front();
    EXPECT_TRUE((*message->sharedContents)[0].isFailed);
    EXPECT_TRUE((*message->sharedContents)[1].contentUrl.empty());
    EXPECT_FALSE((*message->sharedContents)[1].isFailed);
    EXPECT_TRUE(world.messages->posts().empty());
    // The second file's sessions were never opened.
    size_t sessions = 0;
    for (const auto& r : world.cloud.requests("/attachments/v1/spaces/"))
        sessions += r.path.size() > 16 && r.path.compare(r.path.size() - 16, 16, "/upload_sessions") == 0;
    EXPECT_EQ(sessions, 2u);
    EXPECT_EQ(closed(), 2u);
}
