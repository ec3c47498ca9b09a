// The upload of one file of a message: the file itself into the room's
// space and, when it has one, its thumbnail into the hidden space. Only the
// callbacks of its uploads hold it.
#pragma once

#include "core/model/FileData.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace model {
class Conversation;
}

class UploadSession {
public:
    enum Upload { Primary = 0, Thumbnail = 1 };
    // What the upload that ends does next.
    enum class End {
        // This upload had ended before; nothing more to do.
        AlreadyEnded,
        // The session has failed: stop.
        Failed,
        // The other upload is still outstanding.
        Waiting,
        // Every upload succeeded: continue with the next file.
        Complete,
    };

    UploadSession(int32_t outStandingPendingFilesCount, std::shared_ptr<model::Conversation> conversation,
        const teliq::guid& messageId, FileData file, std::vector<FileData> remainingFiles, std::string spaceUrl,
        std::string hiddenSpaceUrl, int32_t contentIndex);

    // Counts one finished upload; true when none is outstanding. The caller holds `mutex`.
    bool _dec();

    // Ends one upload, once: marks the session failed when the upload failed
    // and counts down, both in one critical section, so that a session never
    // continues after a failure of either upload.
    End endUpload(Upload upload, bool uploadFailed);
    bool hasEnded(Upload upload);
    bool isFailed();

    const std::shared_ptr<model::Conversation> conversation;
    const teliq::guid messageId;
    const FileData file;
    const std::vector<FileData> remainingFiles;
    const std::string spaceUrl;
    const std::string hiddenSpaceUrl;
    const int32_t contentIndex;

    std::mutex mutex;

private:
    int32_t outStandingPendingFilesCount;
    bool failed = false;
    bool ended[2] = {false, false};
};
