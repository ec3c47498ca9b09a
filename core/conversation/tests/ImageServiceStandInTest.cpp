// The image service against the local stand-in: real HTTPS through the real
// HTTP client, real content keys, a store on a keyed SQLite file.
#include "ImageTestSupport.h"

#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/runtime/Base64.h"
#include "core/runtime/Hooks.h"

using namespace imagetest;

namespace {

const std::vector<uint8_t> kPng{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89,
    0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D,
    0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

const std::string kKeyUrl = "kms://127.0.0.1/keys/room-1";

std::vector<web::json::value> urlBodies(localcloud::LocalCloud& cloud)
{
    std::vector<web::json::value> bodies;
    for (const auto& request : cloud.requests("/avatar/api/v1/profiles/urls"))
        bodies.push_back(web::json::value::parse(request.body));
    return bodies;
}

// Holds avatar-address requests until opened, then passes everything on.
class GateAdapter : public transport::IImageAdapter {
public:
    explicit GateAdapter(std::shared_ptr<transport::IImageAdapter> inner)
        : mInner(std::move(inner))
    {
    }
    void init() override { }
    void getAvatarUrls(const std::vector<transport::AvatarWithSize>& wanted, AvatarUrlsCallback callback) override
    {
        {
            std::lock_guard lock(mMutex);
            if (!mOpen) {
                mHeld.emplace_back(wanted, std::move(callback));
                signal.notify();
                return;
            }
        }
        mInner->getAvatarUrls(wanted, std::move(callback));
    }
    void downloadContentToMemory(const std::string& url, const teliq::guid& id, const Transform& transform,
        network::DownloadCallback callback) override
    {
        mInner->downloadContentToMemory(url, id, transform, std::move(callback));
    }
    void startAvatarUploadSession(SessionCallback callback) override { mInner->startAvatarUploadSession(callback); }
    void uploadSelfAvatar(const std::string& url, const Bytes& bytes, network::UploadCallback callback) override
    {
        mInner->uploadSelfAvatar(url, bytes, callback);
    }
    void updateAvatarUploadSession(const std::string& url, const std::string& id, StatusCallback callback) override
    {
        mInner->updateAvatarUploadSession(url, id, callback);
    }
    size_t held()
    {
        std::lock_guard lock(mMutex);
        return mHeld.size();
    }
    void open()
    {
        std::vector<std::pair<std::vector<transport::AvatarWithSize>, AvatarUrlsCallback>> held;
        {
            std::lock_guard lock(mMutex);
            mOpen = true;
            held.swap(mHeld);
        }
        for (auto& [wanted, callback] : held)
            mInner->getAvatarUrls(wanted, callback);
    }
    Waitable signal;

private:
    std::shared_ptr<transport::IImageAdapter> mInner;
    std::mutex mMutex;
    bool mOpen = false;
    std::vector<std::pair<std::vector<transport::AvatarWithSize>, AvatarUrlsCallback>> mHeld;
};

struct Download {
    bool done = false;
    std::vector<uint8_t> data;
    teliq::Result result;
};

Download download(transport::IImageAdapter& adapter, const std::string& url)
{
    auto state = std::make_shared<std::pair<Download, Waitable>>();
    adapter.downloadContentToMemory(url, teliq::guid(), {},
        [state](int, teliq::NamedBool<teliq::FinishedBoolTag> finished, const std::vector<unsigned char>& data,
            const std::string&, const teliq::Result& result) {
            state->first.data.insert(state->first.data.end(), data.begin(), data.end());
            if (finished || result.isError) {
                state->first.result = result;
                state->first.done = true;
                state->second.notify();
            }
        });
    EXPECT_TRUE(state->second.waitFor([&] { return state->first.done; }));
    return state->first;
}

std::shared_ptr<model::Message> messageWith(const teliq::guid& messageId, std::vector<model::SharedContent> contents)
{
    return std::make_shared<model::Message>(model::NormalMessage, messageId, "f", model::RichText,
        std::make_shared<model::Contact>(id(1, 9)), nullptr, kKeyUrl, 1, true, false, false, false, std::move(contents),
        "");
}

model::SharedContent contentWithThumbnail(int n, const std::string& url, const std::string& scr, int32_t width,
    int32_t height, model::ContentType type = model::File)
{
    return model::SharedContent(type, id(n, 7), "f.png", 5000, "image/png", "", "",
        std::make_shared<model::ContentThumbnail>(url, scr, nullptr, width, height, true), "", nullptr,
        model::NotDownloaded, {}, {});
}

} // namespace

TEST(ImageStandIn, AvatarAddressesAreAskedWithSizesAsTextAndTheAvatarIsStored)
{
    ImageWorld world;
    const teliq::guid self = world.front->getSelfUserId();
    const teliq::guid other = id(77, 9);
    EXPECT_EQ(world.service->getAvatar(self, model::ImageSize::Small, false), nullptr);
    EXPECT_EQ(world.service->getAvatar(other, model::ImageSize::Large, false), nullptr);
    ASSERT_TRUE(world.listener->waitCount("avatar", 2));

    auto bodies = urlBodies(world.cloud);
    ASSERT_EQ(bodies.size(), 2u);
    std::set<std::string> sent;
    for (const auto& body : bodies) {
        ASSERT_TRUE(body.is_array());
        ASSERT_EQ(body.size(), 1u);
        const auto& sizes = body.at(0).at("sizes");
        ASSERT_EQ(sizes.size(), 1u);
        ASSERT_TRUE(sizes.at(0).is_string());
        sent.insert(body.at(0).at("uuid").as_string() + "/" + sizes.at(0).as_string());
    }
    EXPECT_EQ(sent, (std::set<std::string>{self.toTeliqString() + "/80", other.toTeliqString() + "/240"}));

    // From memory now; the service's default picture is marked as such.
    auto small = world.service->getAvatar(self, model::ImageSize::Small, false);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->isDefault);
    EXPECT_FALSE(small->rawImageData.empty());
    EXPECT_EQ(small->size, model::ImageSize::Small);
    EXPECT_EQ(urlBodies(world.cloud).size(), 2u);

    // The stored row: expiry between now + 3 h and now + 5 h, address, flag, size class.
    const int64_t now = world.service->now;
    const auto row = world.room.db().rows("SELECT ExpirationTime, AVATAR_URL, IsDefault, AVATAR_SIZE FROM Avatar "
                                          "WHERE ACTOR_UUID = '"
        + other.toTeliqString() + "'");
    ASSERT_EQ(row.size(), 1u);
    const int64_t expiry = std::stoll(row[0][0]);
    EXPECT_GE(expiry, now + 3 * 3600000);
    EXPECT_LE(expiry, now + 5 * 3600000);
    EXPECT_NE(expiry, now + 4 * 3600000);
    EXPECT_EQ(row[0][1], world.service->getAvatar(other, model::ImageSize::Large, false)->url);
    EXPECT_EQ(row[0][2], "1");
    EXPECT_EQ(row[0][3], "1");
}

TEST(ImageStandIn, WithTenRequestsOpenSixtyMoreUsersGoInOneRequestOfFifty)
{
    ImageWorld world;
    auto gate = std::make_shared<GateAdapter>(world.service->ImageService::getImageAdapter());
    world.service->useAdapter(gate);
    for (int i = 0; i < 70; ++i)
        world.service->getAvatar(id(i + 1, 5), model::ImageSize::Small, false);
    // The store's answers come back on the result pool, so the last of them
    // may still be on its way after the database has run its queue.
    ASSERT_TRUE(gate->signal.waitFor([&] { return gate->held() == 10; }));
    ASSERT_TRUE(eventually([&] { return world.service->holdingCount() == 60u; })) << world.service->holdingCount();
    EXPECT_EQ(world.service->pendingRequestCount(), 10u);

    gate->open();
    ASSERT_TRUE(world.listener->waitCount("avatar", 70));
    std::multiset<size_t> sizes;
    for (const auto& body : urlBodies(world.cloud))
        sizes.insert(body.size());
    std::multiset<size_t> expected{50};
    for (int i = 0; i < 10; ++i)
        expected.insert(1);
    expected.insert(10);
    EXPECT_EQ(sizes, expected);
    // A request's listeners hear of each avatar before its batch closes the
    // request, so the last close may still be on its way.
    EXPECT_TRUE(eventually([&] { return world.service->pendingRequestCount() == 0u; }))
        << world.service->pendingRequestCount();
}

TEST(ImageStandIn, FilterStopsAfterTheFifthServerFailureAndLogsARecovery)
{
    ImageWorld world;
    dwtest::RegisteredLog log;
    auto adapter = world.service->ImageService::getImageAdapter();
    // The throttle waits a minute after the third failure; move its clock on.
    const auto savedSteady = TimeUtils::overrideable::g_getSteadyClockNowFunc;
    auto shift = std::make_shared<std::atomic<int64_t>>(0);
    TimeUtils::overrideable::g_getSteadyClockNowFunc
        = [shift] { return std::chrono::steady_clock::now() + std::chrono::hours(48) * shift->load(); };
    const std::string bad = world.putPlain("bad.png", kPng);
    world.cloud.addFailure(web::json::value::parse(R"({"path": "/files/bad.png", "status": 500, "times": 0})"));
    for (int i = 0; i < 5; ++i) {
        ++*shift;
        auto failed = download(*adapter, bad);
        EXPECT_TRUE(failed.result.isError);
        EXPECT_FALSE(failed.result.isClientError);
    }
    ++*shift;
    auto refused = download(*adapter, bad);
    EXPECT_TRUE(refused.result.isError);
    EXPECT_TRUE(refused.result.isClientError);
    EXPECT_EQ(refused.result.errorCode, 1);
    EXPECT_EQ(world.cloud.requests("/files/bad.png").size(), 5u);

    // Four failures, then a success: logged, and the count starts again.
    world.cloud.clearFailures();
    const std::string flaky = world.putPlain("flaky.png", kPng);
    world.cloud.addFailure(web::json::value::parse(R"({"path": "/files/flaky.png", "status": 503, "times": 4})"));
    for (int i = 0; i < 4; ++i) {
        ++*shift;
        EXPECT_TRUE(download(*adapter, flaky).result.isError);
    }
    ++*shift;
    auto good = download(*adapter, flaky);
    EXPECT_FALSE(good.result.isError);
    EXPECT_EQ(good.data, kPng);
    EXPECT_TRUE(log.log->waitFor("Success, failed 4 times before"));
    TimeUtils::overrideable::g_getSteadyClockNowFunc = savedSteady;
}

TEST(ImageStandIn, ThumbnailsAreDecryptedWithRealKeysAndGuardedBySize)
{
    ImageWorld world;
    const auto plain = bytes(3000, 3);
    const auto [url, scr] = world.putEncrypted("thumb.bin", plain, kKeyUrl);
    const auto [badUrl, badScr] = world.putEncrypted("tampered.bin", plain, kKeyUrl, true);
    auto roomRecord = world.conversations->addRoom(id(1, 2));
    const teliq::guid messageId = id(1, 3);
    roomRecord->setMessages({messageWith(messageId,
        {contentWithThumbnail(1, url, scr, 1441, 10), contentWithThumbnail(2, url, scr, 1440, 1440),
            contentWithThumbnail(3, badUrl, badScr, 10, 10), contentWithThumbnail(4, url, scr, 10, 1441)})});

    // Too large: refused at once, reported, nothing fetched.
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), messageId, 0), nullptr);
    auto records = world.core->imageTelemetry->of("thumbnailResolutionExceeded_record");
    std::map<std::string, std::string> fields;
    for (const auto& update : records)
        fields[update.key] = update.value;
    EXPECT_EQ(fields["width"], "1441");
    EXPECT_EQ(fields["height"], "10");
    EXPECT_EQ(fields["messageId"], messageId.toTeliqString());
    EXPECT_EQ(fields["contentIndex"], "0");
    EXPECT_EQ(fields["submittable"], "true");
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), messageId, 3), nullptr);
    EXPECT_EQ(world.core->imageTelemetry->of("thumbnailResolutionExceeded_record").size(), 2 * records.size());

    // 1440 x 1440 is fetched and decrypted; a tampered one is refused.
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), messageId, 1), nullptr);
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), messageId, 2), nullptr);
    ASSERT_TRUE(world.listener->waitCount("thumbnail", 1));
    ASSERT_TRUE(world.listener->waitCount("thumbnailFailed", 1));
    auto events = world.listener->all();
    for (const auto& e : events) {
        EXPECT_EQ(e.id, id(1, 2));
        EXPECT_EQ(e.messageId, messageId);
        EXPECT_EQ(e.index, e.kind == "thumbnail" ? 1u : 2u);
    }
    auto fetched = world.service->getContentThumbnail(id(1, 2), messageId, 1);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->rawImageData, plain);
    EXPECT_EQ(world.cloud.requests("/files/thumb.bin").size(), 1u);
    EXPECT_EQ(world.room.count("Content", "CONTENT_UUID = '" + id(2, 7).toTeliqString() + "'"), 1u);

    // Removing the message's images empties the memory entry.
    world.service->removeImagesAssociatedWithMessage(id(2, 7), messageId);
    EXPECT_EQ(world.service->getContentThumbnail(id(1, 2), messageId, 1), nullptr);
}

TEST(ImageStandIn, PreviewPagesAreFetchedOnceDecryptedAndKept)
{
    ImageWorld world;
    const auto page0 = bytes(5000, 9);
    const auto [url, scr] = world.putEncrypted("page0.bin", page0, kKeyUrl);
    const auto [badUrl, badScr] = world.putEncrypted("page1.bin", page0, kKeyUrl, true);
    auto roomRecord = world.conversations->addRoom(id(1, 2));
    model::SharedContent document(model::File, id(5, 7), "deck.pdf", 90000, "application/pdf", "", "", nullptr, "",
        nullptr, model::NotDownloaded, {{url, scr}, {badUrl, badScr}}, {});
    roomRecord->setMessages({messageWith(id(1, 3), {document})});

    world.service->getContentPreview(id(1, 2), id(1, 3), 0, 0);
    world.service->getContentPreview(id(1, 2), id(1, 3), 0, 0); // refused while the first runs
    world.service->getContentPreview(id(1, 2), id(1, 3), 0, 1);
    world.service->getContentPreview(id(1, 2), id(1, 3), 0, 2); // no such page: refused, no event
    ASSERT_TRUE(world.listener->waitCount("preview", 2));
    std::map<unsigned, Listener::Event> byPage;
    for (const auto& e : world.listener->all())
        byPage[e.page] = e;
    ASSERT_EQ(byPage.size(), 2u);
    EXPECT_TRUE(byPage[0].success);
    ASSERT_TRUE(byPage[0].image);
    EXPECT_EQ(byPage[0].image->rawImageData, page0);
    EXPECT_FALSE(byPage[1].success);
    EXPECT_FALSE(byPage[1].image);
    EXPECT_EQ(world.cloud.requests("/files/page0.bin").size(), 1u);

    // The kept page is served from the store without the server.
    world.room.drain();
    world.service->getContentPreview(id(1, 2), id(1, 3), 0, 0);
    ASSERT_TRUE(world.listener->waitCount("preview", 3));
    EXPECT_EQ(world.cloud.requests("/files/page0.bin").size(), 1u);
    EXPECT_EQ(world.listener->all().back().image->rawImageData, page0);
    EXPECT_EQ(world.listener->count("preview"), 3u);
}

TEST(ImageStandIn, RoomAvatarsGoThroughTheRoomQueueAndAreRefusedUnencrypted)
{
    ImageWorld world;
    const auto picture = bytes(2000, 4);
    const auto [url, scr] = world.putEncrypted("room.bin", picture, kKeyUrl);
    auto encrypted = world.conversations->addRoom(id(1, 2));
    encrypted->setAvatarFields({kKeyUrl, url, scr});
    auto unsealed = world.conversations->addRoom(id(2, 2));
    unsealed->setAvatarFields({kKeyUrl, world.putPlain("plain.png", kPng), ""});

    EXPECT_EQ(world.service->getRoomAvatar(id(1, 2), false), nullptr);
    EXPECT_EQ(world.service->getRoomAvatar(id(2, 2), false), nullptr);
    ASSERT_TRUE(world.listener->waitCount("room", 1, id(1, 2)));
    auto avatar = world.service->getRoomAvatar(id(1, 2), false);
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->rawImageData, picture);
    EXPECT_EQ(avatar->expirationTime, model::Image::kNeverExpires);

    // Expired: the stale copy is handed out and refreshed through the queue.
    world.service->expireRoomAvatar(id(1, 2));
    ASSERT_TRUE(world.listener->waitCount("room", 2, id(1, 2)));
    auto stale = world.service->getRoomAvatar(id(1, 2), false);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->expirationTime, 0);
    ASSERT_TRUE(world.listener->waitCount("room", 4, id(1, 2)));
    EXPECT_EQ(world.service->getRoomAvatar(id(1, 2), false)->expirationTime, model::Image::kNeverExpires);
    EXPECT_EQ(world.cloud.requests("/files/room.bin").size(), 2u);

    // The room without a secure content reference got nothing, and no event.
    world.room.drain();
    EXPECT_EQ(world.service->getRoomAvatar(id(2, 2), false), nullptr);
    EXPECT_EQ(world.listener->count("room", id(2, 2)), 0u);
    EXPECT_TRUE(world.cloud.requests("/files/plain.png").empty());

    // Switched off: nothing, even with an avatar in memory.
    world.conversations->roomAvatars = false;
    EXPECT_EQ(world.service->getRoomAvatar(id(1, 2), false), nullptr);
}

TEST(ImageStandIn, SelfAvatarUploadOpensUploadsClosesAndRefreshesBothSizes)
{
    ImageWorld world;
    const teliq::guid self = world.front->getSelfUserId();
    world.service->selfId = self;
    struct Report {
        int progress;
        UploadStatus status;
    };
    std::mutex mutex;
    std::vector<Report> reports;
    Waitable signal;
    world.service->uploadSelfAvatar(kPng, [&](int progress, UploadStatus status) {
        {
            std::lock_guard lock(mutex);
            reports.push_back({progress, status});
        }
        signal.notify();
    });
    auto finals = [&] {
        std::lock_guard lock(mutex);
        return std::count_if(
            reports.begin(), reports.end(), [](const Report& r) { return r.status != UploadStatus::InProgress; });
    };
    ASSERT_TRUE(signal.waitFor([&] { return finals() == 1; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reports.back().progress, 100);
        EXPECT_EQ(reports.back().status, UploadStatus::Succeeded);
    }
    std::vector<localcloud::RecordedRequest> sessions;
    for (const auto& request : world.cloud.requests("/avatar/api/v1/profile"))
        if (request.path.rfind("/avatar/api/v1/profiles", 0) != 0)
            sessions.push_back(request);
    ASSERT_GE(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].method, "POST");
    EXPECT_EQ(sessions[0].path, "/avatar/api/v1/profile");
    const auto uploads = world.cloud.requests("/avatar/api/v1/uploads/");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].method, "PUT");
    EXPECT_EQ(uploads[0].host, "127.0.0.2");
    const auto close = sessions.back();
    EXPECT_EQ(close.method, "PUT");
    EXPECT_EQ(close.path.rfind("/avatar/api/v1/profile/", 0), 0u);
    const auto closeBody = web::json::value::parse(close.body);
    EXPECT_EQ(closeBody.size(), 1u);
    EXPECT_NE(closeBody.at("url").as_string().find(uploads[0].path), std::string::npos);

    // Both sizes are fetched again: the user's own picture now.
    ASSERT_TRUE(world.listener->waitCount("avatar", 2, self));
    for (auto size : {model::ImageSize::Small, model::ImageSize::Large}) {
        auto avatar = world.service->getAvatar(self, size, false);
        ASSERT_TRUE(avatar);
        EXPECT_FALSE(avatar->isDefault);
        EXPECT_EQ(avatar->rawImageData, kPng);
    }
}

TEST(ImageStandIn, AFailedOrMalformedUploadSessionReportsOneFailure)
{
    ImageWorld world;
    const std::vector<std::string> rules{
        R"({"method": "POST", "path": "/avatar/api/v1/profile", "status": 500, "times": 0})",
        R"({"method": "POST", "path": "/avatar/api/v1/profile", "json": {"url": "https://127.0.0.2/x"}, "times": 0})",
        R"({"method": "PUT", "path_prefix": "/avatar/api/v1/uploads/", "status": 500, "times": 0})",
    };
    for (const auto& rule : rules) {
        world.cloud.clearFailures();
        world.cloud.clearRequests();
        world.cloud.addFailure(web::json::value::parse(rule));
        std::mutex mutex;
        std::vector<std::pair<int, UploadStatus>> reports;
        Waitable signal;
        world.service->uploadSelfAvatar(kPng, [&](int progress, UploadStatus status) {
            {
                std::lock_guard lock(mutex);
                reports.emplace_back(progress, status);
            }
            signal.notify();
        });
        ASSERT_TRUE(signal.waitFor([&] {
            std::lock_guard lock(mutex);
            return !reports.empty() && reports.back().second != UploadStatus::InProgress;
        })) << rule;
        // Nothing more follows the failure: the session is never closed.
        EXPECT_TRUE(world.cloud.requests("/avatar/api/v1/profile/").empty()) << rule;
        std::lock_guard lock(mutex);
        EXPECT_EQ(reports.back(), std::make_pair(0, UploadStatus::Failed)) << rule;
    }
    // Empty bytes fail at once without a request.
    world.cloud.clearRequests();
    std::vector<std::pair<int, UploadStatus>> reports;
    world.service->uploadSelfAvatar({}, [&](int p, UploadStatus s) { reports.emplace_back(p, s); });
    EXPECT_EQ(reports, (std::vector<std::pair<int, UploadStatus>>{{0, UploadStatus::Failed}}));
    EXPECT_TRUE(world.cloud.requests("/avatar/").empty());
}

TEST(ImageStandIn, AnUnencryptedThumbnailIsFetchedOnlyOverHttpsFromAHostWithoutCredentials)
{
    ImageWorld world;
    const std::string transfer = world.putPlain("where.png", kPng);
    const std::string catalogueHost = world.cloud.baseUrl() + "/files/where.png";
    std::string plainHttp = transfer;
    plainHttp.replace(0, 5, "http");
    auto roomRecord = world.conversations->addRoom(id(1, 2));
    roomRecord->setMessages({messageWith(id(1, 3),
        {contentWithThumbnail(1, transfer, "", 10, 10, model::Sticky),
            contentWithThumbnail(2, catalogueHost, "", 10, 10, model::Sticky),
            contentWithThumbnail(3, plainHttp, "", 10, 10, model::Sticky),
            contentWithThumbnail(4, transfer, "", 10, 10, model::File)})});
    world.core->encryption->addKey(kKeyUrl);
    for (unsigned i = 0; i < 4; ++i)
        world.service->getContentThumbnail(id(1, 2), id(1, 3), i);
    ASSERT_TRUE(world.listener->waitCount("thumbnail", 1));
    ASSERT_TRUE(world.listener->waitCount("thumbnailFailed", 3));
    for (const auto& e : world.listener->all())
        EXPECT_EQ(e.kind == "thumbnail", e.index == 0) << e.index;
    const auto fetched = world.cloud.requests("/files/where.png");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].host, "127.0.0.2");
    EXPECT_FALSE(fetched[0].hasHeader("Authorization"));
}

TEST(ImageStandIn, CoBrandingLogoOfTheRegistration)
{
    ImageWorld world(false);
    web::json::value branding = web::json::value::object();
    branding["partnerLogo"] = web::json::value::string(base64Encode(kPng));
    world.cloud.admin("PUT", "/admin/cobranding", branding);
    world.signIn();
    struct Outcome {
        std::shared_ptr<model::Image> image;
        int code = -1;
        bool done = false;
    };
    auto fetch = [&](CoBrandingType type) {
        auto outcome = std::make_shared<std::pair<Outcome, Waitable>>();
        world.service->downloadCoBrandingImage(type, [outcome](std::shared_ptr<model::Image> image, int code) {
            outcome->first = {image, code, true};
            outcome->second.notify();
        });
        EXPECT_TRUE(outcome->second.waitFor([&] { return outcome->first.done; }));
        return outcome->first;
    };
    auto partner = fetch(CoBrandingType::Partner);
    ASSERT_TRUE(partner.image);
    EXPECT_EQ(partner.code, 0);
    EXPECT_EQ(partner.image->rawImageData, kPng);
    for (auto type : {CoBrandingType::Customer, CoBrandingType::SupportProvider, CoBrandingType::None}) {
        auto none = fetch(type);
        EXPECT_EQ(none.image, nullptr);
        EXPECT_EQ(none.code, 1);
    }
}
