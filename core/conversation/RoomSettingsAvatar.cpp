// The room avatar of the room settings manager: the picture encrypted,
// uploaded into the room's space and assigned by an activity; its removal.
// The completion is called exactly once, with true only when the server
// accepted the assignment.
#include "core/conversation/RoomSettingsManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Image.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

namespace {

void complete(const IRoomSettingsManager::BoolCallback& callback, bool ok)
{
    if (!callback)
        return;
    try {
        callback(ok);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("A room avatar callback failed: ") + e.what());
    }
}

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

} // namespace

uint32_t RoomSettingsManager::getMaximumSizeOfRoomAvatarInBytes() const
{
    return 1048576;
}

void RoomSettingsManager::uploadAvatar(
    const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, BoolCallback callback)
{
    if (!image || image->rawImageData.empty()) {
        TELIQ_LOG(Warn, "No picture to upload as the avatar of " + roomId.toTeliqString());
        complete(callback, false);
        return;
    }
    auto room = mModel.get_shared()->getConversation(roomId);
    if (room && room->isProvisional) {
        TELIQ_LOG(Debug,
            "Uploading room avatar to provisional conversation. Convert to real conversation. ConvId : "
                + roomId.toTeliqString());
        std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
        mConversationsManager.get_shared()->turnProvisionalConversationToReal(
            room, [weak, roomId, image, callback](bool failedConversion, const teliq::guid& realId, int32_t) {
                auto self = weak.lock();
                if (!self) {
                    complete(callback, false);
                    return;
                }
                if (failedConversion) {
                    TELIQ_LOG(Warn,
                        "Unable to convert provisional conversation to real one. ConvId: " + realId.toTeliqString()
                            + " oldConvId: " + roomId.toTeliqString());
                    complete(callback, false);
                    return;
                }
                self->_uploadAvatar(realId, image, callback);
            });
        return;
    }
    _uploadAvatar(roomId, image, std::move(callback));
}

void RoomSettingsManager::_uploadAvatar(
    const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, BoolCallback callback)
{
    auto room = mModel.get_shared()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Warn, "Unable to upload avatar of unknown conversation " + roomId.toTeliqString());
        complete(callback, false);
        return;
    }
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    const std::string mimeType = image->mimeType;
    const auto bytes = image->rawImageData;
    const auto size = static_cast<uint64_t>(bytes.size());
    auto keys = mEncryptionService.get_shared();

    if (!room->getAvatarFields().encryptionKeyUrl.empty()) {
        // The room has had an avatar: the new picture goes under the room's title key.
        const std::string titleKeyUrl = room->getTitleEncryptionKeyUrl();
        keys->getEncryptionToken(
            titleKeyUrl,
            [weak, roomId, bytes, mimeType, size, titleKeyUrl, callback](
                std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                auto self = weak.lock();
                if (!self) {
                    complete(callback, false);
                    return;
                }
                if (failed(result) || !key) {
                    TELIQ_LOG(Error,
                        "Unable to upload avatar, failed to retrieve title encryption key: " + titleKeyUrl
                            + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                    complete(callback, false);
                    return;
                }
                self->mPipeline->encryptAndSendContent(roomId, key, bytes,
                    [weak, roomId, key, mimeType, size, callback](
                        const std::string& location, const std::string& scr, const teliq::Result& uploaded) {
                        auto manager = weak.lock();
                        if (!manager || failed(uploaded)) {
                            complete(callback, false);
                            return;
                        }
                        manager->doAvatarUpload(roomId, nullptr, key, location, mimeType, scr, size, callback);
                    });
            },
            roomId.toTeliqString());
        return;
    }

    // A first avatar gets a key of its own, bound to the room's key resource when it is assigned.
    auto service = std::dynamic_pointer_cast<encryption::EncryptionService>(keys);
    if (!service) {
        TELIQ_LOG(Error, "Unable to upload avatar, no key service for convId:" + roomId.toTeliqString());
        complete(callback, false);
        return;
    }
    service->getUnboundKey([weak, roomId, bytes, mimeType, size, callback](
                               const std::shared_ptr<model::EncryptionKey>& key, const teliq::Result& result) {
        auto self = weak.lock();
        if (!self) {
            complete(callback, false);
            return;
        }
        if (failed(result) || !key) {
            TELIQ_LOG(Error,
                "Unable to upload avatar, failed to retrieve unbound key for convId:" + roomId.toTeliqString()
                    + " errorCode=" + encryption::error_codes::toString(result.errorCode));
            complete(callback, false);
            return;
        }
        self->mPipeline->encryptAndSendContent(roomId, key, bytes,
            [weak, roomId, key, mimeType, size, callback](
                const std::string& location, const std::string& scr, const teliq::Result& uploaded) {
                auto manager = weak.lock();
                if (!manager || failed(uploaded)) {
                    complete(callback, false);
                    return;
                }
                auto room = manager->mModel.get_shared()->getConversation(roomId);
                const std::string resource = room ? room->getKmsResourceUrl() : std::string();
                std::weak_ptr<encryption::EncryptionService> keyService
                    = std::dynamic_pointer_cast<encryption::EncryptionService>(
                        std::weak_ptr<IEncryptionService>(manager->mEncryptionService).lock());
                transport::KmsMessageGenerator provider = [keyService, resource, key](
                                                              transport::KmsMessageReady ready) {
                    auto service = keyService.lock();
                    if (!service) {
                        ready(std::string(), nullptr, teliq::Result::FailedResultClientError(0));
                        return;
                    }
                    service->bindKey(resource, key, [ready](const std::string& message, const teliq::Result& bound) {
                        ready(message, nullptr, bound);
                    });
                };
                manager->doAvatarUpload(roomId, provider, key, location, mimeType, scr, size, callback);
            });
    });
}

void RoomSettingsManager::doAvatarUpload(const teliq::guid& roomId, transport::KmsMessageGenerator provider,
    const std::shared_ptr<model::EncryptionKey>& key, const std::string& location, const std::string& mimeType,
    const std::string& scr, uint64_t size, BoolCallback callback)
{
    transport::AdapterUploadRoomAvatar avatar;
    avatar.mimeType = mimeType;
    avatar.url = location;
    avatar.scr = scr;
    avatar.encryptionKeyUrl = key->mKeyUri;
    avatar.actor.id = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    avatar.conversationId = roomId;
    avatar.fileSize = size;
    avatar.kmsMessageGenerator = std::move(provider);
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    mAdapter.get_shared()->uploadRoomAvatar(avatar, [weak, roomId, callback](const teliq::Result& result) {
        if (!weak.lock()) {
            complete(callback, false);
            return;
        }
        // A refusal can come as a service error code on an answer that is otherwise fine.
        if (failed(result)) {
            TELIQ_LOG(Error, "Unable to upload a room avatar for " + roomId.toTeliqString());
            complete(callback, false);
            return;
        }
        complete(callback, true);
    });
}

void RoomSettingsManager::removeAvatar(const teliq::guid& roomId, BoolCallback callback)
{
    auto room = mModel.get_shared()->getConversation(roomId);
    if (room && room->isProvisional) {
        TELIQ_LOG(Debug, "Ignoring remove avatar request as room " + roomId.toTeliqString() + "is provisional");
        complete(callback, false);
        return;
    }
    transport::AdapterActivity activity;
    activity.conversationId = roomId;
    const auto self = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    activity.objectId = self;
    activity.actor.id = self;
    std::weak_ptr<RoomSettingsManager> weak = weak_from_this();
    mAdapter.get_shared()->removeRoomAvatar(activity, [weak, roomId, callback](const teliq::Result& result) {
        auto manager = weak.lock();
        if (!manager) {
            complete(callback, false);
            return;
        }
        if (result.errorHappened()) {
            TELIQ_LOG(Warn, "Failed to remove the avatar of conversation with ID: " + roomId.toTeliqString());
            manager->mConversationService.get_shared()->notifyOnConversationErrorHappened(
                roomId, teliq::guid(), ConversationError::RemoveRoomAvatarFailed);
            complete(callback, false);
            return;
        }
        complete(callback, true);
    });
}
