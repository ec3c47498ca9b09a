// The user's own avatar upload and the co-branding logo.
#include "core/conversation/ImageService.h"

#include "core/network/INetworkManager.h"
#include "core/runtime/RootLogger.h"

#include <atomic>

void ImageService::uploadSelfAvatar(const std::vector<uint8_t>& bytes, std::function<void(int, UploadStatus)> progress)
{
    if (!progress) {
        TELIQ_LOG(Error, "Empty progress function.");
        return;
    }
    if (bytes.empty()) {
        TELIQ_LOG(Error, "Trying to upload an empty avatar.");
        progress(0, UploadStatus::Failed);
        return;
    }
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    // The chain reports its outcome once: reports after a failure or the
    // success are dropped.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto report = [weakSelf, progress, ended](int percent, UploadStatus status) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (status != UploadStatus::InProgress && ended->exchange(true))
            return;
        if (status == UploadStatus::InProgress && ended->load())
            return;
        progress(percent, status);
        if (status == UploadStatus::Succeeded) {
            const teliq::guid selfId = self->getSelfId();
            self->getAvatar(selfId, model::ImageSize::Small, true);
            self->getAvatar(selfId, model::ImageSize::Large, true);
        }
    };
    getImageAdapter()->startAvatarUploadSession(
        [weakSelf, report, bytes](const std::string& url, const std::string& id, int status) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (status != 0) {
                report(0, UploadStatus::Failed);
                return;
            }
            self->getImageAdapter()->uploadSelfAvatar(
                url, bytes, [weakSelf, report, url, id](int percent, bool finished, const teliq::Result& result) {
                    auto self = weakSelf.lock();
                    if (!self)
                        return;
                    // The error flag alone makes a failure, whatever the code.
                    if (result.errorHappened() || result.errorCode != 0) {
                        report(0, UploadStatus::Failed);
                        return;
                    }
                    if (!finished) {
                        report(percent, UploadStatus::InProgress);
                        return;
                    }
                    self->getImageAdapter()->updateAvatarUploadSession(url, id, [report](int closed) {
                        report(closed == 0 ? 100 : 0, closed == 0 ? UploadStatus::Succeeded : UploadStatus::Failed);
                    });
                });
        });
}

void ImageService::downloadCoBrandingImage(
    CoBrandingType type, std::function<void(std::shared_ptr<model::Image>, int)> callback)
{
    std::string url;
    if (auto network = std::weak_ptr<network::INetworkManager>(mNetworkManager).lock()) {
        if (auto info = network->getGoltryCoBrandingInformation()) {
            switch (type) {
            case CoBrandingType::Customer:
                url = info->customerLogoUrl;
                break;
            case CoBrandingType::Partner:
                url = info->partnerLogoUrl;
                break;
            case CoBrandingType::SupportProvider:
                url = info->supportProviderLogoUrl;
                break;
            default:
                break;
            }
        }
    }
    if (url.empty()) {
        callback(nullptr, 1);
        return;
    }
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    getImageAdapter()->downloadContentToMemory(url, teliq::guid(), transport::IImageAdapter::Transform(),
        [buffer, callback](int, teliq::NamedBool<teliq::FinishedBoolTag> finished,
            const std::vector<unsigned char>& data, const std::string&, const teliq::Result& result) {
            if (result.errorHappened() || result.errorCode != 0) {
                TELIQ_LOG(Error, "Error during downloading image: " + std::to_string(result.errorCode));
                // A failure whose code is 0 still reports a failure.
                callback(nullptr, result.errorCode != 0 ? result.errorCode : 1);
                return;
            }
            buffer->insert(buffer->end(), data.begin(), data.end());
            if (finished)
                callback(std::make_shared<model::Image>(*buffer), 0);
        });
}
