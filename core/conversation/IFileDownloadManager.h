// Which shared files are being downloaded and which are to be opened when
// their download is done; used by the interface's bridge.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

class IFileDownloadManager {
public:
    virtual ~IFileDownloadManager() = default;
    // Starts the download into the user's download folder unless it is under way.
    virtual void downloadFile(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launchWhenDone)
        = 0;
    // Opens or reveals the file; true when it was handed to the desktop.
    virtual bool launchFile(const std::string& path, const teliq::guid& conversationId, const teliq::guid& messageId,
        int32_t contentIndex, bool downloadIfMissing)
        = 0;
    virtual bool getSharedContentDownloadInProgress(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    virtual bool getSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    // Creates the entry; an existing entry's flag is only ever raised.
    virtual void setSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launch)
        = 0;
    virtual void clearSharedContentLaunchAfterDownload(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    virtual void onDownloadFailed(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
        = 0;
    virtual void onDownloadComplete(
        const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, const std::string& path)
        = 0;
};
