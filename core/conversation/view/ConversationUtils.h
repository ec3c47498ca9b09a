// Room titles for the room list, header and notifications, and the other
// person of a one-to-one room.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>
#include <vector>

class ICoreFramework;
class IResourceLoader;
namespace model {
class Conversation;
}

class ConversationUtils {
public:
    static std::string getConversationTitle(const std::shared_ptr<const IResourceLoader>& resourceLoader,
        const teliq::handle<ICoreFramework>& coreFramework, const std::shared_ptr<model::Conversation>& conversation,
        const teliq::guid& selfId);
    // Null when the room is not one-to-one or no other person is found;
    // paired room devices are never the other person.
    static teliq::guid getOtherParticipantInOne2One(const std::shared_ptr<const IResourceLoader>& resourceLoader,
        const teliq::handle<ICoreFramework>& coreFramework, const std::shared_ptr<model::Conversation>& conversation,
        const teliq::guid& selfId);
    static std::string stringApplyFormat(const std::string& format, const std::vector<std::string>& values);
};
