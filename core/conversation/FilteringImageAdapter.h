// The image adapter that the image service uses: downloads of an address
// that failed at the server five times in a row are refused at once for the
// rest of the adapter's life.
#pragma once

#include "core/conversation/FilteringRequest.h"
#include "core/conversation/ImageAdapter.h"

namespace transport {

class FilteringImageAdapter : public ImageAdapter {
public:
    explicit FilteringImageAdapter(teliq::handle<network::INetworkManager> networkManager);
    ~FilteringImageAdapter() override;

    void downloadContentToMemory(const std::string& url, const teliq::guid& contentId, const Transform& transform,
        network::DownloadCallback callback) override;

private:
    std::shared_ptr<teliq::filtering_request> mFilteringRequest;
};

} // namespace transport
