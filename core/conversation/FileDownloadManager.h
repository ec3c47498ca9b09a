// The registry of shared-file downloads: one entry per file (room, message,
// index) from the accepted request until its completion or failure, with the
// wish to open the file when done. A second request for a file under way
// starts nothing.
#pragma once

#include "core/conversation/IFileDownloadManager.h"
#include "core/runtime/Handle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class ICoreFramework;
class IPlatformUtils;

// "<room id>:<message id>:<index>".
std::string getDownloadEntry(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex);

class FileDownloadManager : public IFileDownloadManager {
public:
    FileDownloadManager(
        const teliq::handle<ICoreFramework>& coreFramework, std::shared_ptr<IPlatformUtils> platformUtils);

    void downloadFile(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex,
        bool launchWhenDone) override;
    bool launchFile(const std::string& path, const teliq::guid& conversationId, const teliq::guid& messageId,
        int32_t contentIndex, bool downloadIfMissing) override;
    bool getSharedContentDownloadInProgress(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex) override;
    bool getSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex) override;
    void setSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launch) override;
    void clearSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex) override;
    void onDownloadFailed(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex) override;
    void onDownloadComplete(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex,
        const std::string& path) override;

private:
    // Records the wish and tells whether the file was already under way, in
    // one critical section, so that two quick requests start one download.
    bool recordRequest(const std::string& entry, bool launch);

    teliq::handle<ICoreFramework> mCoreFramework;
    std::shared_ptr<IPlatformUtils> mPlatformUtils;
    std::map<std::string, bool> mDownloads;
    std::mutex mDownloadsMutex;
};
