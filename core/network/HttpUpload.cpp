// Uploads: one PUT per upload on a client of its own, the body streamed from
// memory or from a file whose blocks are transformed while they are read.
#include "core/network/HttpRequestManager.h"

#include "core/network/EncryptingFileStream.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

namespace network {

struct HttpRequestManager::UploadState {
    UploadCallback callback;
    std::atomic<bool> finished{false};

    void call(int percent, bool finishedFlag, const teliq::Result& result)
    {
        try {
            callback(percent, finishedFlag, result);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
        } catch (...) {
            TELIQ_LOG(Warn, "Unknown exception thrown");
        }
    }
    void progress(int percent)
    {
        if (!finished.load())
            call(percent, false, teliq::Result());
    }
    void finish(int percent, const teliq::Result& result)
    {
        if (!finished.exchange(true))
            call(percent, true, result);
    }
};

void HttpRequestManager::uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback)
{
    auto state = std::make_shared<UploadState>();
    state->callback = std::move(callback);
    std::vector<unsigned char> content;
    try {
        content = request.transform ? request.transform(request.data) : request.data;
    } catch (const std::exception& e) {
        // Nothing is sent when the content cannot be encrypted.
        TELIQ_LOG(Error, std::string("Failed to transform the upload content: ") + e.what());
        state->finish(0, teliq::Result::FailedResultClientError(1102));
        return;
    } catch (...) {
        TELIQ_LOG(Error, "Failed to transform the upload content.");
        state->finish(0, teliq::Result::FailedResultClientError(1102));
        return;
    }
    if (request.transform && content.size() < request.data.size()) {
        TELIQ_LOG(Error, "The upload content transform returned too few bytes.");
        state->finish(0, teliq::Result::FailedResultClientError(1102));
        return;
    }
    Concurrency::streams::container_buffer<std::vector<unsigned char>> buffer(std::move(content), std::ios_base::in);
    auto stream = std::make_shared<Concurrency::streams::basic_istream<unsigned char>>(buffer);
    uploadStream(request.remoteUri, stream, static_cast<int64_t>(request.data.size()), request.timeout,
        request.telemetry.id, state);
}

void HttpRequestManager::uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback)
{
    auto state = std::make_shared<UploadState>();
    state->callback = std::move(callback);
    Concurrency::streams::ByteTransform transform;
    if (request.transform) {
        auto copy = request;
        transform = [copy](const std::vector<unsigned char>& block) { return copy.transform(block); };
    }
    try {
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        const auto size = static_cast<int64_t>(FileUtils().getFileSize(request.localPath));
        Concurrency::streams::encrypting_file_stream<unsigned char>::open_istream(
            request.localPath, transform, std::ios_base::in, 0)
            .then([weakSelf, request, state, size](
                      pplx::task<Concurrency::streams::basic_istream<unsigned char>> opened) {
                auto self = weakSelf.lock();
                if (!self) {
                    observeTask(opened);
                    return;
                }
                try {
                    auto stream = std::make_shared<Concurrency::streams::basic_istream<unsigned char>>(opened.get());
                    self->uploadStream(request.remoteUri, stream, size, request.timeout, request.telemetry.id, state);
                } catch (const std::exception& e) {
                    TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for reading, error: " + e.what());
                    state->finish(0, teliq::Result::FailedResult(1100, "", ""));
                } catch (...) {
                    TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for reading.");
                    state->finish(0, teliq::Result::FailedResult(1100, "", ""));
                }
            });
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for reading, error: " + e.what());
        state->finish(0, teliq::Result::FailedResultClientError(1102));
    } catch (...) {
        TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for reading.");
        state->finish(0, teliq::Result::FailedResultClientError(1102));
    }
}

void HttpRequestManager::uploadStream(const std::string& address, const InputStreamPtr& stream, int64_t progressSize,
    int64_t timeout, const teliq::guid& transferId, const std::shared_ptr<UploadState>& state)
{
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    try {
        createHttpConfig(HttpRequestConfig{address, true, timeout},
            [weakSelf, address, stream, progressSize, transferId, state](
                const web::http::client::http_client_config& config) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->_uploadStream(address, stream, progressSize, config, transferId, state);
            });
    } catch (const std::exception& e) {
        TELIQ_LOG(
            Warn, std::string("Failed to read the http response: ") + e.what() + "'. UploadUrl: " + redactUrl(address));
        state->finish(0, teliq::Result::FailedResult(1104, "", ""));
    }
}

void HttpRequestManager::_uploadStream(const std::string& address, const InputStreamPtr& stream, int64_t progressSize,
    const web::http::client::http_client_config& config, const teliq::guid& transferId,
    const std::shared_ptr<UploadState>& state)
{
    CancellationSourcePtr source;
    try {
        // The client is released once the request is handed over; the request
        // keeps what it needs, and nothing is left to free after the callback.
        auto client = std::make_shared<web::http::client::http_client>(address, config);
        web::http::http_request request(web::http::methods::PUT);
        request.set_request_uri(web::uri(""));
        request.set_progress_handler(
            [state, progressSize](web::http::message_direction::direction direction, utility::size64_t bytes) {
                if (direction == web::http::message_direction::download)
                    return;
                // An empty body or an unknown size has no percentage to report.
                const int percent
                    = progressSize > 0 ? static_cast<int>(static_cast<double>(bytes) / progressSize * 100.0) : 0;
                state->progress(percent);
            });
        request.set_body(*stream, "application/octet-stream");
        addCommonHeaders(request, generateTrackingId(mDeveloperVersion), {}, address);
        source = createCancellationToken();
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        client->request(request, source->get_token())
            .then([weakSelf, transferId, state, source, address, stream](pplx::task<web::http::http_response> task) {
                auto self = weakSelf.lock();
                if (!self) {
                    observeTask(task);
                    return;
                }
                try {
                    self->removeCancellationToken(source);
                    web::http::http_response response = task.get();
                    const std::string cdnId = logCdnTrackingHeader(response.headers(), address);
                    if (!transferId.isNull())
                        self->updateTransferTelemetry(transferId, cdnId);
                    const auto status = response.status_code();
                    if (status == 200 || status == 201) {
                        state->finish(100, teliq::Result());
                    } else {
                        TELIQ_LOG(Warn,
                            "Upload refused with status " + std::to_string(status)
                                + ". UploadUrl: " + redactUrl(address));
                        state->finish(0, teliq::Result::FailedResultWithStatusCode(status, 1100));
                    }
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn,
                        std::string("Failed to read the http response: '") + e.what()
                            + "'. UploadUrl: " + redactUrl(address));
                    state->finish(0, teliq::Result::FailedResult(1100, "", ""));
                } catch (...) {
                    TELIQ_LOG(Warn, "Failed to read the http response.'. UploadUrl: " + redactUrl(address));
                    state->finish(0, teliq::Result::FailedResult(1100, "", ""));
                }
            });
    } catch (const std::exception& e) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(
            Warn, std::string("Failed to read the http response: ") + e.what() + "'. UploadUrl: " + redactUrl(address));
        state->finish(0, teliq::Result::FailedResult(1104, "", ""));
    } catch (...) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(Warn, "Failed to read the http response.'. UploadUrl: " + redactUrl(address));
        state->finish(0, teliq::Result::FailedResult(1104, "", ""));
    }
}

void HttpRequestManager::updateTransferTelemetry(const teliq::guid& transferId, const std::string& cdnTrackingId)
{
    if (!mNetworkTelemetry)
        return;
    auto service = mNetworkTelemetry->mCore.get_shared()->getTelemetryService().get_shared();
    service->updateString(
        "file_transfer_record", transferId.toTeliqString(), "storage_tracking_id", cdnTrackingId, false);
}

} // namespace network
