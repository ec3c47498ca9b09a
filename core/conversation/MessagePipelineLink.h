// What the scheduled-event, flag and room-settings managers ask of the
// message pipeline: adding messages to a room, decrypting them, the timeline
// messages of setting activities, a fetched message put into its room, the
// encrypted upload of a room picture and the recount of unread rooms.
//
// The default answers through the room model, the room decryption and the
// people of the core; a manager takes another link (the message manager's,
// or a test's) through its setter.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/Result.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICoreFramework;
class IConversationEncryptionManager;
class ConversationServiceBase;

namespace model {
class Conversation;
class EncryptionKey;
class IConversationModel;
struct Message;
} // namespace model

class MessagePipelineLink {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using MessagePtr = std::shared_ptr<model::Message>;
    using Messages = std::vector<MessagePtr>;
    using Clocks = std::vector<VectorClock::Clock>;
    // (download address, secure content reference, result); texts empty on failure.
    using ContentCallback = std::function<void(const std::string&, const std::string&, const teliq::Result&)>;
    using ContentSender = std::function<void(const teliq::guid&, const std::shared_ptr<model::EncryptionKey>&,
        const std::vector<unsigned char>&, ContentCallback)>;

    MessagePipelineLink(teliq::handle<ICoreFramework> core, teliq::handle<model::IConversationModel> model,
        teliq::handle<ConversationServiceBase> service, teliq::handle<IConversationEncryptionManager> encryption);
    virtual ~MessagePipelineLink() = default;

    // Returns the messages new to the room.
    virtual Messages addMessagesToConversation(const RoomPtr& room, const Messages& messages, bool latestMessages,
        bool persist, const Clocks& clocks, const Clocks& missingClocks, bool idChanged);
    virtual void decryptAndProcessMessages(const RoomPtr& room, Messages messages, bool notify);
    // The room's timeline message of a setting activity, appended to the batch.
    virtual void createAndAddMessage(
        const transport::AdapterActivity& activity, const RoomPtr& room, Messages& messages, Clocks& clocks);
    // Adds the message that tells of the room's new title.
    virtual void emitConversationTitleUpdatedMessage(
        const RoomPtr& room, const transport::AdapterActivity& activity, bool notify);
    // Puts the message of a fetched activity into its room (stored, decrypted).
    virtual void addMessageToConversation(const RoomPtr& room, const transport::AdapterActivity& activity);
    // Encrypts the bytes with the key and uploads them into the room's space;
    // the callback is called once.
    virtual void encryptAndSendContent(const teliq::guid& conversationId,
        const std::shared_ptr<model::EncryptionKey>& key, const std::vector<unsigned char>& data,
        ContentCallback callback);
    // Recounts the unread rooms and tells listeners when a counter changed.
    virtual void updateConversationsCount();

    // Who uploads the encrypted bytes of a room picture.
    void setContentSender(ContentSender sender) { mContentSender = std::move(sender); }

protected:
    MessagePtr messageOf(const transport::AdapterActivity& activity, int32_t type, const std::string& text);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<IConversationEncryptionManager> mEncryptionManager;
    ContentSender mContentSender;
};
