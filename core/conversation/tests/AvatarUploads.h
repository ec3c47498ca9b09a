// The real shared-content upload of encrypted bytes into a room's space, for
// tests of managers that upload pictures through a message pipeline link.
#pragma once

#include "core/conversation/MessagePipelineLink.h"

#include <memory>

class ICoreFramework;
class IConversationService;
class IConversationServiceFactory;

namespace settingstest {

struct ContentUploads {
    MessagePipelineLink::ContentSender sender;
    // Keeps the uploading manager alive.
    std::shared_ptr<void> owner;
};

ContentUploads makeContentUploads(const teliq::handle<ICoreFramework>& core,
    const std::shared_ptr<IConversationService>& service, const std::shared_ptr<IConversationServiceFactory>& factory);

} // namespace settingstest
