#include "core/conversation/FileDownloadManager.h"

#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "platform/utils/IPlatformUtils.h"

std::string getDownloadEntry(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    return conversationId.toTeliqString() + ":" + messageId.toTeliqString() + ":" + std::to_string(contentIndex);
}

FileDownloadManager::FileDownloadManager(
    const teliq::handle<ICoreFramework>& coreFramework, std::shared_ptr<IPlatformUtils> platformUtils)
    : mCoreFramework(coreFramework)
    , mPlatformUtils(std::move(platformUtils))
{
}

bool FileDownloadManager::recordRequest(const std::string& entry, bool launch)
{
    std::lock_guard<std::mutex> lock(mDownloadsMutex);
    auto [found, inserted] = mDownloads.try_emplace(entry, launch);
    if (!inserted && launch)
        found->second = true;
    return !inserted;
}

void FileDownloadManager::downloadFile(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launchWhenDone)
{
    std::shared_ptr<IConversationService> service;
    try {
        service = mCoreFramework.get_shared()->getConversationService().get_shared();
    } catch (const teliq::expired_reference_exception&) {
        return;
    }
    auto conversation = service->getConversation(conversationId);
    if (!conversation) {
        TELIQ_LOG(Error, "Conversation not found in service with Id: " + conversationId.toTeliqString());
        return;
    }
    if (!conversation->getMessage(messageId)) {
        TELIQ_LOG(Error, "Unable to find message with the id " + messageId.toTeliqString() + " to download.");
        return;
    }
    const std::string entry = getDownloadEntry(conversationId, messageId, contentIndex);
    if (recordRequest(entry, launchWhenDone)) {
        TELIQ_LOG(Debug, "Already downloading image with the id " + messageId.toTeliqString() + " ignoring.");
        return;
    }
    const std::string folder = mPlatformUtils ? mPlatformUtils->getDownloadDir() : std::string();
    if (folder.empty()) {
        TELIQ_LOG(Error, "There is no download folder; the file is not downloaded");
        clearSharedContentLaunchAfterDownload(conversationId, messageId, contentIndex);
        return;
    }
    try {
        service->downloadSharedContent(conversationId, messageId, contentIndex, folder);
    } catch (const teliq::expired_reference_exception&) {
        // Nothing will report on this download: the file can be asked for again.
        clearSharedContentLaunchAfterDownload(conversationId, messageId, contentIndex);
    }
}

bool FileDownloadManager::launchFile(const std::string& path, const teliq::guid& conversationId,
    const teliq::guid& messageId, int32_t contentIndex, bool downloadIfMissing)
{
    std::shared_ptr<IFileUtils> utils;
    try {
        utils = mCoreFramework.get_shared()->getFileUtils();
    } catch (const teliq::expired_reference_exception&) {
    }
    if (!utils)
        utils = std::make_shared<FileUtils>();
    if (!path.empty() && utils->exists(path))
        return mPlatformUtils && mPlatformUtils->browseToFile(path);
    if (downloadIfMissing)
        downloadFile(conversationId, messageId, contentIndex, true);
    return false;
}

bool FileDownloadManager::getSharedContentDownloadInProgress(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    std::lock_guard<std::mutex> lock(mDownloadsMutex);
    return mDownloads.count(getDownloadEntry(conversationId, messageId, contentIndex)) != 0;
}

bool FileDownloadManager::getSharedContentLaunchAfterDownload(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    std::lock_guard<std::mutex> lock(mDownloadsMutex);
    auto found = mDownloads.find(getDownloadEntry(conversationId, messageId, contentIndex));
    return found != mDownloads.end() && found->second;
}

void FileDownloadManager::setSharedContentLaunchAfterDownload(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, bool launch)
{
    recordRequest(getDownloadEntry(conversationId, messageId, contentIndex), launch);
}

void FileDownloadManager::clearSharedContentLaunchAfterDownload(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    std::lock_guard<std::mutex> lock(mDownloadsMutex);
    mDownloads.erase(getDownloadEntry(conversationId, messageId, contentIndex));
}

void FileDownloadManager::onDownloadFailed(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex)
{
    clearSharedContentLaunchAfterDownload(conversationId, messageId, contentIndex);
}

void FileDownloadManager::onDownloadComplete(
    const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex, const std::string& path)
{
    const bool launch = getSharedContentLaunchAfterDownload(conversationId, messageId, contentIndex);
    clearSharedContentLaunchAfterDownload(conversationId, messageId, contentIndex);
    if (launch)
        launchFile(path, conversationId, messageId, contentIndex, false);
}
