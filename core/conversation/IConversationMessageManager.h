// What the shared-files manager needs of the message pipeline: shared
// contents for the files of a send, the outgoing message placed in its room,
// and the encrypted post of a message whose files are uploaded.
#pragma once

#include "core/model/FileData.h"
#include "core/richtext/MentionInfo.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <string>
#include <vector>

namespace model {
struct Message;
struct SharedContent;
} // namespace model

class IConversationMessageManager {
public:
    virtual ~IConversationMessageManager() = default;
    // One shared content per file that exists, in file order.
    virtual std::vector<model::SharedContent> buildSharedContentModel(const std::vector<FileData>& files) = 0;
    // Adds the outgoing message, under a temporary id, to the room; stored and
    // shown at once. Null when the room is not in the model.
    virtual std::shared_ptr<model::Message> addOutboundMessageToModel(const teliq::guid& roomId,
        const std::string& text, const std::vector<model::MentionInfo>& mentions,
        const std::vector<model::SharedContent>& contents)
        = 0;
    // Posts the message with its shared contents, encrypted with the room's
    // key; a failed post marks the message failed.
    virtual void sendMessageWithEncryption(const teliq::guid& roomId, const std::shared_ptr<model::Message>& message)
        = 0;
};
