// What the conversation managers ask of the room and message decryption and
// of the keying of rooms; they hold it through weak handles.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/Result.h"
#include "core/runtime/Guid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
class EncryptionKey;
struct Message;
} // namespace model

class IConversationEncryptionManager {
public:
    using TextProcessor = std::function<std::string(const std::string&)>;
    using KeyCompletion = std::function<void(std::shared_ptr<model::EncryptionKey>, const teliq::Result&)>;

    virtual void init() = 0;
    virtual ~IConversationEncryptionManager() = default;
    // Messages leave in the clear with the processed text, rich-text format
    // and state 2, or keep their encrypted text with state 3. Results reach
    // listeners through the change notifier.
    virtual void decryptMessages(const std::shared_ptr<model::Conversation>& room,
        std::vector<std::shared_ptr<model::Message>> messages, const TextProcessor& textProcessor, bool notifyFlag)
        = 0;
    virtual void decryptSharedContents(
        const std::shared_ptr<model::Message>& message, const std::shared_ptr<model::EncryptionKey>& key)
        = 0;
    virtual void decryptConversation(const teliq::guid& roomId) = 0;
    virtual void decryptConversationTitle(const std::shared_ptr<model::Conversation>& room, const std::string& keyUrl,
        const std::string& encryptedTitle, bool force)
        = 0;
    // Gives a room without a key its key-service resource and first key.
    virtual void handleUnencryptedConversation(const teliq::guid& roomId, KeyCompletion callback) = 0;
    virtual void onUpdateKeyActivityArrived(const transport::AdapterActivity& activity) = 0;
};
