// 1,000 keys for 1,000 rooms through the key pipeline (combining, holding
// queue, batches of up to 20) against 1,000 key-service round trips made
// directly, one request each, all at once. Both against the local stand-in,
// answers through the real event-channel helper.
#include "core/encryption/EncryptionAdapter.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/tests/KeyServiceTestSupport.h"
#include "core/model/EncryptionKey.h"
#include "core/network/NetworkEvent.h"

#include <chrono>
#include <cstdio>

using namespace keytest;
using KeyPtr = std::shared_ptr<model::EncryptionKey>;

namespace {

constexpr size_t kKeys = 1000;

class Core : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front));
    }
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<teliq::test::RecordingTelemetry> telemetry = std::make_shared<teliq::test::RecordingTelemetry>();
    std::shared_ptr<CloudFront> front;
};

struct Ready : IEncryptionAdapterCallback {
    Results<bool> ready;
    void onEphemeralKeyStateChanged(const teliq::Result& r) override
    {
        if (!r.errorHappened() && r.errorCode == 0)
            ready.add(true);
    }
    void onKeyBound(const KeyPtr&) override { }
    void onKeyDisallowed(const std::string&) override { }
};

std::shared_ptr<encryption::EncryptionService> startService(const std::shared_ptr<Core>& core)
{
    auto service = std::make_shared<encryption::EncryptionService>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
    service->initService();
    auto listener = std::make_shared<Ready>();
    service->adapter()->registerCallback(listener);
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    if (!listener->ready.waitFor(1))
        return nullptr;
    return service;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main()
{
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    teliq::test::TrustCloud trust;
    const auto user = teliq::test::newCloudUser();
    auto core = std::make_shared<Core>();
    core->front = std::make_shared<CloudFront>(user);
    EventChannel channel(user, core->front);
    if (!channel.waitConnected()) {
        std::fprintf(stderr, "event channel did not connect\n");
        return 1;
    }
    auto maker = startService(core);
    auto service = startService(core);
    if (!maker || !service) {
        std::fprintf(stderr, "no ephemeral key\n");
        return 1;
    }
    // The keys: owned by the user and not yet bound, so the user may read them.
    auto channelOf = [](const std::shared_ptr<encryption::EncryptionService>& s) {
        return std::static_pointer_cast<encryption::EncryptionAdapter>(s->adapter())->encryptionManager();
    };
    Results<KeyPtr> keys;
    for (size_t i = 0; i < kKeys / 100; ++i) {
        channelOf(maker)->getUnboundKeys(
            [&keys](const std::vector<KeyPtr>& made, const teliq::Result&) {
                for (const auto& key : made)
                    keys.add(key);
            },
            100);
    }
    if (!keys.waitFor(kKeys)) {
        std::fprintf(stderr, "keys were not made\n");
        return 1;
    }
    const auto made = keys.values();

    const std::string batchPath = "/encryption/api/v1/kms/messages";
    size_t before = recordedRequests("POST", batchPath);
    Results<bool> piped;
    const auto pipelineStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kKeys; ++i) {
        service->getEncryptionToken(
            made[i]->mKeyUri, [&piped](KeyPtr key, const teliq::Result&) { piped.add(key != nullptr); },
            "room-" + std::to_string(i));
    }
    const bool pipelineDone = piped.waitFor(kKeys);
    const double pipelineTime = seconds(std::chrono::steady_clock::now() - pipelineStart);
    const size_t pipelinePosts = recordedRequests("POST", batchPath) - before;
    size_t pipelineKeys = 0;
    for (bool got : piped.values())
        pipelineKeys += got ? 1 : 0;

    // Directly: one key-service request per key, each in its own post.
    auto direct = channelOf(service);
    before = recordedRequests("POST", batchPath);
    Results<bool> answered;
    const auto directStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kKeys; ++i) {
        auto request = direct->makeRequestObject("retrieve", made[i]->mKeyUri);
        direct->sendMessage(request, [&answered](const web::json::value& response, const teliq::Result& result) {
            answered.add(!result.errorHappened() && response.has_field("key"));
        });
    }
    const bool directDone = answered.waitFor(kKeys);
    const double directTime = seconds(std::chrono::steady_clock::now() - directStart);
    const size_t directPosts = recordedRequests("POST", batchPath) - before;
    size_t directKeys = 0;
    for (bool got : answered.values())
        directKeys += got ? 1 : 0;

    std::printf("keys: %zu for %zu rooms\n", kKeys, kKeys);
    std::printf("pipeline: %.3f s, %zu keys, %zu posts on the wire%s\n", pipelineTime, pipelineKeys, pipelinePosts,
        pipelineDone ? "" : " (incomplete)");
    std::printf("direct:   %.3f s, %zu keys, %zu posts on the wire%s\n", directTime, directKeys, directPosts,
        directDone ? "" : " (incomplete)");
    std::printf("ratio pipeline/direct time: %.2f; posts %.3f\n", pipelineTime / directTime,
        static_cast<double>(pipelinePosts) / static_cast<double>(directPosts ? directPosts : 1));
    service.reset();
    maker.reset();
    return pipelineDone && directDone ? 0 : 1;
}
