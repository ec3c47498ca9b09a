#include "core/conversation/tests/AvatarUploads.h"

#include "core/conversation/SharedContentManager.h"
#include "core/model/IConversationServiceFactory.h"

namespace settingstest {

ContentUploads makeContentUploads(const teliq::handle<ICoreFramework>& core,
    const std::shared_ptr<IConversationService>& service, const std::shared_ptr<IConversationServiceFactory>& factory)
{
    auto manager
        = std::make_shared<SharedContentManager>(core, service, teliq::handle<IConversationServiceFactory>(factory));
    manager->init();
    std::weak_ptr<SharedContentManager> weak = manager;
    ContentUploads uploads;
    uploads.owner = manager;
    uploads.sender = [weak](const teliq::guid& roomId, const std::shared_ptr<model::EncryptionKey>& key,
                         const std::vector<unsigned char>& bytes, MessagePipelineLink::ContentCallback callback) {
        if (auto target = weak.lock())
            target->encryptAndSendContent(roomId, key, bytes, std::move(callback));
    };
    return uploads;
}

} // namespace settingstest
