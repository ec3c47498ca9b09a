#include "core/conversation/UploadSession.h"

#include "core/runtime/TeliqAssert.h"

UploadSession::UploadSession(int32_t count, std::shared_ptr<model::Conversation> conversation_,
    const teliq::guid& messageId_, FileData file_, std::vector<FileData> remainingFiles_, std::string spaceUrl_,
    std::string hiddenSpaceUrl_, int32_t contentIndex_)
    : conversation(std::move(conversation_))
    , messageId(messageId_)
    , file(std::move(file_))
    , remainingFiles(std::move(remainingFiles_))
    , spaceUrl(std::move(spaceUrl_))
    , hiddenSpaceUrl(std::move(hiddenSpaceUrl_))
    , contentIndex(contentIndex_)
    , outStandingPendingFilesCount(count)
{
}

bool UploadSession::_dec()
{
    const int32_t before = outStandingPendingFilesCount;
    --outStandingPendingFilesCount;
    if (before <= 0)
        TELIQ_ASSERT(outStandingPendingFilesCount >= 0);
    return outStandingPendingFilesCount <= 0;
}

UploadSession::End UploadSession::endUpload(Upload upload, bool uploadFailed)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ended[upload])
        return End::AlreadyEnded;
    ended[upload] = true;
    if (uploadFailed)
        failed = true;
    const bool last = _dec();
    if (failed)
        return End::Failed;
    return last ? End::Complete : End::Waiting;
}

bool UploadSession::hasEnded(Upload upload)
{
    std::lock_guard<std::mutex> lock(mutex);
    return ended[upload];
}

bool UploadSession::isFailed()
{
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}
