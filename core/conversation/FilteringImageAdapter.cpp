#include "core/conversation/FilteringImageAdapter.h"

#include "core/runtime/RootLogger.h"

namespace transport {

namespace {
constexpr uint32_t kMaxFailures = 5;
}

FilteringImageAdapter::FilteringImageAdapter(teliq::handle<network::INetworkManager> networkManager)
    : ImageAdapter(std::move(networkManager))
    , mFilteringRequest(std::make_shared<teliq::filtering_request>(kMaxFailures))
{
}

FilteringImageAdapter::~FilteringImageAdapter() = default;

void FilteringImageAdapter::downloadContentToMemory(const std::string& url, const teliq::guid& contentId,
    const Transform& transform, network::DownloadCallback callback)
{
    if (mFilteringRequest->isBlocked(url)) {
        callback(0, teliq::NamedBool<teliq::FinishedBoolTag>(true), {}, {}, teliq::Result::FailedResultClientError(1));
        return;
    }
    auto wrapped = mFilteringRequest->make_callback(std::move(callback), url,
        [](uint32_t failures) { TELIQ_LOG(Debug, "Success, failed " + std::to_string(failures) + " times before"); });
    ImageAdapter::downloadContentToMemory(url, contentId, transform, wrapped);
}

} // namespace transport
