// Downloads: one GET per attempt on the shared client of the base address,
// redirects and one token refresh, the body read in pieces into a file or to
// the caller.
#include "core/network/HttpRequestManager.h"

#include "core/network/IAuthenticationManager.h"
#include "core/network/MicroServices.h"
#include "core/network/MicroServicesImpl.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/ProxyManager.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <cpprest/containerstream.h>
#include <cpprest/filestream.h>

#include <algorithm>
#include <cstdio>

namespace network {

std::string resolveLocation(const std::string& current, const std::string& location);
bool isAllowedRedirect(const std::string& from, const std::string& to);

namespace {

void callGuarded(const DownloadCallback& callback, int progress, bool finished, const std::vector<unsigned char>& data,
    const std::string& text, const teliq::Result& result)
{
    try {
        callback(progress, teliq::NamedBool<teliq::FinishedBoolTag>(finished), data, text, result);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Unknown exception thrown");
    }
}

} // namespace

struct HttpRequestManager::DownloadState {
    DownloadCallback callback;
    OutputStreamPtr stream;
    std::string filePath;
    std::atomic<bool> finished{false};
    std::atomic<bool> lostPiece{false};

    void progress(int percent, const std::vector<unsigned char>& data)
    {
        if (!finished.load())
            callGuarded(callback, percent, false, data, {}, teliq::Result());
    }

    // The one final call. A download to file closes its file first and, on
    // failure, removes what was written.
    void finish(int percent, bool finishedFlag, const std::string& cdnId, const teliq::Result& result)
    {
        if (finished.exchange(true))
            return;
        if (!stream || !stream->is_valid()) {
            if (result.isError && !filePath.empty())
                std::remove(filePath.c_str());
            callGuarded(callback, percent, finishedFlag, {}, cdnId, result);
            return;
        }
        auto output = stream;
        auto cb = callback;
        auto path = filePath;
        output->close().then([output, cb, path, percent, finishedFlag, cdnId, result](pplx::task<void> closed) {
            teliq::Result outcome = result;
            int progress = percent;
            try {
                closed.get();
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, std::string("Unable to close file handle: ") + e.what());
                if (!outcome.isError) {
                    outcome = teliq::Result::FailedResultWithStatusCode(200, 1005);
                    progress = 0;
                }
            } catch (...) {
                TELIQ_LOG(Error, "Unable to close file handle");
                if (!outcome.isError) {
                    outcome = teliq::Result::FailedResultWithStatusCode(200, 1005);
                    progress = 0;
                }
            }
            if (outcome.isError)
                std::remove(path.c_str());
            callGuarded(cb, progress, finishedFlag, {}, cdnId, outcome);
        });
    }

    void fail(const std::string& cdnId, const teliq::Result& result) { finish(0, true, cdnId, result); }
};

struct HttpRequestManager::DownloadAttempt {
    bool isRetry = false;
    std::string baseAddress;
    DataTransferRequest request;
    std::shared_ptr<DownloadState> state;
    CancellationSourcePtr source;
    std::string proxy;
    unsigned hops = 0;
};

struct HttpRequestManager::ChunkRead {
    Concurrency::streams::basic_istream<unsigned char> body;
    size_t chunkSize = kChunkSize;
    size_t bytesReceived = 0;
    uint64_t contentLength = 0;
    std::string remoteUri;
    OutputStreamPtr fileStream;
    std::shared_ptr<DownloadState> state;
    ByteTransform transform;
    pplx::task_completion_event<bool> done;
};

void HttpRequestManager::downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback)
{
    TELIQ_LOG(Debug, "Start downloading content for URI " + redactUrl(request.remoteUri));
    auto state = std::make_shared<DownloadState>();
    state->callback = std::move(callback);
    if (request.remoteUri.empty()) {
        TELIQ_ASSERT(!request.remoteUri.empty());
        // Called directly, on the caller's thread.
        state->finished = true;
        state->callback(
            0, teliq::NamedBool<teliq::FinishedBoolTag>(false), {}, {}, teliq::Result::FailedResultClientError(1510));
        return;
    }
    try {
        downloadContent(request, state, false, 0);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Failed to create HTTP client for downloading content: ") + e.what());
        state->fail({}, teliq::Result::FailedResult(1002, "", ""));
    }
}

void HttpRequestManager::downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback)
{
    TELIQ_LOG(Debug, "Start content download. Filename length: " + std::to_string(request.localPath.size()));
    auto state = std::make_shared<DownloadState>();
    state->callback = std::move(callback);
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    // Cut an existing file: a download replaces it.
    Concurrency::streams::file_stream<unsigned char>::open_ostream(
        request.localPath, std::ios_base::out | std::ios_base::trunc)
        .then([weakSelf, request, state](pplx::task<Concurrency::streams::basic_ostream<unsigned char>> opened) {
            auto self = weakSelf.lock();
            if (!self) {
                observeTask(opened);
                return;
            }
            try {
                state->stream = std::make_shared<Concurrency::streams::basic_ostream<unsigned char>>(opened.get());
                state->filePath = request.localPath;
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for writing, error: " + e.what());
                state->fail({}, teliq::Result::FailedResultClientError(1005));
                return;
            } catch (...) {
                TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for writing.");
                state->fail({}, teliq::Result::FailedResultClientError(1005));
                return;
            }
            if (request.remoteUri.empty()) {
                TELIQ_ASSERT(!request.remoteUri.empty());
                state->finish(0, false, {}, teliq::Result::FailedResultClientError(1510));
                return;
            }
            try {
                self->downloadContent(request, state, false, 0);
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for writing, error: " + e.what());
                state->fail({}, teliq::Result::FailedResultClientError(1005));
            } catch (...) {
                TELIQ_LOG(Error, "Failed to open file " + request.localPath + " for writing.");
                state->fail({}, teliq::Result::FailedResultClientError(1005));
            }
        });
}

void HttpRequestManager::downloadContent(
    const DataTransferRequest& request, const std::shared_ptr<DownloadState>& state, bool isRetry, unsigned hops)
{
    TELIQ_ASSERT(!request.remoteUri.empty());
    if (request.remoteUri.empty()) {
        state->finish(0, false, {}, teliq::Result::FailedResultClientError(1510));
        return;
    }
    auto catalog = mMicroServices ? mMicroServices->getHostCatalog() : nullptr;
    const std::string address = catalog ? catalog->hostLookup(request.remoteUri, {}) : request.remoteUri;
    auto [baseAddress, path] = getBaseAndPathFromUrl(address);
    TELIQ_ASSERT(!baseAddress.empty());
    TELIQ_ASSERT(!path.empty());
    TELIQ_ASSERT(baseAddress != path);

    HttpClientPtr client;
    if (!baseAddress.empty()) {
        std::lock_guard<std::mutex> lock(mSharedClientsMutex);
        auto found = mSharedClients.find(baseAddress);
        if (found != mSharedClients.end())
            client = found->second;
    }
    if (client) {
        if (isRetry)
            TELIQ_ASSERT(!isRetry);
        _downloadContent(baseAddress, request, state, path, client, isRetry, hops);
        return;
    }
    HttpRequestConfig config{baseAddress, true, request.timeout};
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    const std::string base = baseAddress;
    const std::string relative = path;
    createNewSharedHttpClient(
        config, [weakSelf, base, request, state, relative, isRetry, hops](HttpClientPtr newClient) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->_downloadContent(base, request, state, relative, newClient, isRetry, hops);
        });
}

void HttpRequestManager::_downloadContent(const std::string& baseAddress, const DataTransferRequest& request,
    const std::shared_ptr<DownloadState>& state, const std::string& path, const HttpClientPtr& client, bool isRetry,
    unsigned hops)
{
    if (!client) {
        TELIQ_ASSERT(client);
        TELIQ_LOG(Debug, "Don't have an http client.");
        state->fail({}, teliq::Result::FailedResultClientError(1511));
        return;
    }
    CancellationSourcePtr source;
    try {
        source = createCancellationToken();
        web::http::http_request httpRequest(web::http::methods::GET);
        httpRequest.set_request_uri(web::uri(path));
        addCommonHeaders(httpRequest, generateTrackingId(mDeveloperVersion), {}, baseAddress);
        auto attempt = std::make_shared<DownloadAttempt>(
            DownloadAttempt{isRetry, baseAddress, request, state, source, {}, hops});
        const auto& proxy = client->client_config().proxy();
        if (proxy.is_specified())
            attempt->proxy = proxy.address().to_string();
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        overrideable::g_casablancaDownloadFunc(
            client, httpRequest, source, request, [weakSelf, attempt](pplx::task<web::http::http_response> task) {
                auto self = weakSelf.lock();
                if (!self) {
                    observeTask(task);
                    return;
                }
                self->onDownloadResponse(std::move(task), attempt);
            });
    } catch (const std::exception& e) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(Error, std::string("Failed to create HTTP client for downloading content: ") + e.what());
        state->fail({}, teliq::Result::FailedResult(1002, "", ""));
    } catch (...) {
        if (source)
            removeCancellationToken(source);
        TELIQ_LOG(Error, "Failed to create HTTP client for downloading content");
        state->fail({}, teliq::Result::FailedResult(1002, "", ""));
    }
}

void HttpRequestManager::onDownloadResponse(
    pplx::task<web::http::http_response> task, const std::shared_ptr<DownloadAttempt>& attempt)
{
    removeCancellationToken(attempt->source);
    const auto& request = attempt->request;
    const auto& state = attempt->state;
    uint16_t status = 0;
    try {
        web::http::http_response response = task.get();
        status = response.status_code();
        const std::string cdnId = logCdnTrackingHeader(response.headers(), request.remoteUri);
        if (!request.telemetry.id.isNull())
            updateTransferTelemetry(request.telemetry.id, cdnId);

        if (status == 200) {
            const uint64_t contentLength = response.headers().content_length();
            TELIQ_LOG(Debug, "File size for " + redactUrl(request.remoteUri) + " is " + std::to_string(contentLength));
            downloadContentInChunks(response.body(), kChunkSize, 0, contentLength, request.remoteUri, state->stream,
                state, request.transform)
                .then([state, request, cdnId](pplx::task<bool> read) {
                    TELIQ_LOG(Debug, "Download completed for " + redactUrl(request.remoteUri));
                    bool complete = false;
                    try {
                        complete = read.get();
                    } catch (const std::exception& e) {
                        TELIQ_LOG(Warn, std::string("Failed to read the download: ") + e.what());
                        state->fail(cdnId, teliq::Result::FailedResult(1001, "", ""));
                        return;
                    }
                    if (!complete) {
                        // The failure was reported; a file is still closed and removed.
                        state->fail(cdnId, teliq::Result::FailedResult(1001, "", ""));
                        return;
                    }
                    if (state->lostPiece.load()) {
                        state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(200, 1001));
                        return;
                    }
                    state->finish(100, true, cdnId, teliq::Result());
                });
            return;
        }

        if (status == 302 || status == 307) {
            std::string location;
            auto found = response.headers().find("location");
            if (found == response.headers().end()) {
                TELIQ_LOG(Warn, "Received temporary redirect, but found no location in header.");
                if (mNetworkTelemetry)
                    mNetworkTelemetry->reportError(request, 1500);
                state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(status, 1500));
                return;
            }
            const std::string target = resolveLocation(request.remoteUri, found->second);
            if (attempt->hops + 1 > kMaxRedirects || target.empty() || !isAllowedRedirect(request.remoteUri, target)) {
                TELIQ_LOG(Warn, "Refused redirect to " + redactUrl(target.empty() ? found->second : target));
                state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(status, 1001));
                return;
            }
            DataTransferRequest redirected = request;
            redirected.remoteUri = target;
            downloadContent(redirected, state, false, attempt->hops + 1);
            return;
        }

        if (status == 401) {
            if (attempt->isRetry) {
                TELIQ_LOG(Debug, "Giving up, 401 resulting in a 401 after token refresh.");
                state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(401, 1501));
                return;
            }
            if (!mAuthenticationManager || attempt->hops + 1 > kMaxRedirects) {
                state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(401, 1001));
                return;
            }
            std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
            mAuthenticationManager->attemptToRefreshSharedToken([weakSelf, attempt, cdnId](int result) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                if (result == 0) {
                    self->removeSharedClient(attempt->baseAddress);
                    try {
                        self->downloadContent(attempt->request, attempt->state, true, attempt->hops + 1);
                    } catch (const std::exception& e) {
                        TELIQ_LOG(
                            Error, std::string("Failed to create HTTP client for downloading content: ") + e.what());
                        attempt->state->fail({}, teliq::Result::FailedResult(1002, "", ""));
                    }
                    return;
                }
                TELIQ_LOG(Debug, "Failed to refresh bearer.");
                if (self->mNetworkTelemetry)
                    self->mNetworkTelemetry->reportError(attempt->request, 1502);
                attempt->state->fail(cdnId, teliq::Result::FailedResult(1502, "", ""));
            });
            return;
        }

        TELIQ_LOG(Debug,
            "Failed to download content at URL " + redactUrl(request.remoteUri) + ", error code "
                + std::to_string(status));
        state->fail(cdnId, teliq::Result::FailedResultWithStatusCode(status, 1001));
    } catch (const web::http::http_exception& e) {
        const int code = e.error_code().value();
        TELIQ_LOG(Debug,
            "Failed to connect to URL " + redactUrl(request.remoteUri) + " in order to download content, error code "
                + std::to_string(code) + " " + e.what());
        if (mProxyManager)
            mProxyManager->resetProxyIfNeeded(attempt->baseAddress, attempt->proxy, code);
        state->fail({}, teliq::Result::FailedResultWithStatusCode(status, 1001));
    } catch (...) {
        TELIQ_LOG(Debug, "Failed to connect to URL " + redactUrl(request.remoteUri) + " in order to download content.");
        state->fail({}, teliq::Result::FailedResultWithStatusCode(status, 1001));
    }
}

pplx::task<bool> HttpRequestManager::downloadContentInChunks(
    Concurrency::streams::basic_istream<unsigned char> bodyStream, size_t chunkSize, size_t bytesReceived,
    uint64_t contentLength, const std::string& remoteUri, const OutputStreamPtr& fileStream,
    const std::shared_ptr<DownloadState>& state, const ByteTransform& contentTransform)
{
    if (fileStream && !(fileStream->is_valid() && fileStream->streambuf().can_write()))
        TELIQ_ASSERT(fileStream->is_open());
    auto read = std::make_shared<ChunkRead>();
    read->body = bodyStream;
    read->chunkSize = chunkSize;
    read->bytesReceived = bytesReceived;
    read->contentLength = contentLength;
    read->remoteUri = remoteUri;
    read->fileStream = fileStream;
    read->state = state;
    read->transform = contentTransform;
    // One completion for the whole body: pieces follow each other through
    // continuations without nesting tasks or waiting on a pool thread.
    auto result = pplx::create_task(read->done);
    readNextChunk(read);
    return result;
}

void HttpRequestManager::readNextChunk(const std::shared_ptr<ChunkRead>& read)
{
    try {
        auto buffer
            = std::make_shared<Concurrency::streams::container_buffer<std::vector<unsigned char>>>(std::ios_base::out);
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        read->body.read(*buffer, read->chunkSize).then([weakSelf, read, buffer](pplx::task<size_t> task) {
            auto self = weakSelf.lock();
            if (!self) {
                observeTask(task);
                read->done.set(false);
                return;
            }
            self->onChunkRead(std::move(task), read, buffer);
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to write chunk to file: ") + e.what());
        read->state->fail({}, teliq::Result::FailedResult(1001, "", ""));
        read->done.set(false);
    } catch (...) {
        TELIQ_LOG(Warn, "Failed to write chunk to file for no reason");
        read->state->fail({}, teliq::Result::FailedResult(1001, "", ""));
        read->done.set(false);
    }
}

void HttpRequestManager::onChunkRead(pplx::task<size_t> task, const std::shared_ptr<ChunkRead>& read,
    const std::shared_ptr<Concurrency::streams::container_buffer<std::vector<unsigned char>>>& buffer)
{
    size_t n = 0;
    try {
        n = task.get();
    } catch (const std::exception& e) {
        TELIQ_LOG(
            Warn, "Failed to read the next chunk for file " + redactUrl(read->remoteUri) + ", error: " + e.what());
        read->state->fail({}, teliq::Result::FailedResult(1001, "", ""));
        read->done.set(false);
        return;
    } catch (...) {
        TELIQ_LOG(Warn, "Failed to read the next chunk for file " + redactUrl(read->remoteUri));
        read->state->fail({}, teliq::Result::FailedResult(1001, "", ""));
        read->done.set(false);
        return;
    }
    if (n == 0) {
        read->done.set(true);
        return;
    }
    std::vector<unsigned char> piece(buffer->collection().begin(), buffer->collection().begin() + n);
    int percent = 100;
    if (read->contentLength == 0) {
        TELIQ_ASSERT(read->contentLength != 0);
        TELIQ_LOG(Error, "Conent length is 0 but we have read " + std::to_string(n) + "bytes");
    } else {
        percent = static_cast<int>(
            std::min<uint64_t>(99, (static_cast<uint64_t>(read->bytesReceived) + n) * 100 / read->contentLength));
    }
    read->bytesReceived += n;

    if (!read->fileStream) {
        try {
            auto out = read->transform ? read->transform(piece) : piece;
            read->state->progress(percent, out);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
            read->state->lostPiece = true;
        } catch (...) {
            TELIQ_LOG(Warn, "Unknown exception thrown");
            read->state->lostPiece = true;
        }
        readNextChunk(read);
        return;
    }

    std::vector<unsigned char> out;
    try {
        out = read->transform ? read->transform(piece) : std::move(piece);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to transform chunk: ") + e.what());
        read->state->fail({}, teliq::Result::FailedResult(1001, "", ""));
        read->done.set(false);
        return;
    }
    auto writeFailed = [read](const std::string& text) {
        TELIQ_LOG(Warn, "Failed to write chunk to file: " + text);
        read->state->fail({}, teliq::Result::FailedResultClientError(1005));
        read->done.set(false);
    };
    if (out.empty()) {
        read->state->progress(percent, {});
        readNextChunk(read);
        return;
    }
    try {
        const size_t size = out.size();
        auto source = std::make_shared<Concurrency::streams::container_buffer<std::vector<unsigned char>>>(
            std::move(out), std::ios_base::in);
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        read->fileStream->write(*source, size)
            .then([weakSelf, read, source, percent, writeFailed](pplx::task<size_t> written) {
                try {
                    written.get();
                } catch (const std::exception& e) {
                    writeFailed(e.what());
                    return;
                } catch (...) {
                    writeFailed("for no reason");
                    return;
                }
                auto self = weakSelf.lock();
                if (!self) {
                    read->done.set(false);
                    return;
                }
                read->state->progress(percent, {});
                self->readNextChunk(read);
            });
    } catch (const std::exception& e) {
        writeFailed(e.what());
    } catch (...) {
        writeFailed("for no reason");
    }
}

} // namespace network
