// How the lower layers tell the conversation service's listeners that rooms
// or messages changed; the conversation service implements it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

class IConversationChangeNotifier {
public:
    virtual ~IConversationChangeNotifier() = default;
    // With onlyArrived true, messages whose arrival was not announced yet are left out.
    virtual void notifyOnMessagesChanged(const std::shared_ptr<model::Conversation>& room,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool onlyArrived)
        = 0;
    virtual void notifyOnConversationsChanged(const std::vector<std::shared_ptr<model::Conversation>>& rooms) = 0;

    // Transfers of shared files, identified by room, message and the file's
    // index among the message's shared contents.
    virtual void notifyOnUploadProgress(
        const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/, int32_t /*contentIndex*/, int32_t /*percent*/)
    {
    }
    virtual void notifyOnDownloadProgress(
        const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/, int32_t /*contentIndex*/, int32_t /*percent*/)
    {
    }
    // The file is complete, authentic and recorded in the message.
    virtual void notifyOnDownloadComplete(const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/,
        int32_t /*contentIndex*/, const std::string& /*path*/)
    {
    }
    // 0 for a failure found locally, else the transfer's error code.
    virtual void notifyOnDownloadFailed(const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/,
        int32_t /*contentIndex*/, int32_t /*errorCode*/)
    {
    }
};
