// What the lower layers call on the conversation service's adapter, which
// lives in a higher layer and implements this interface.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/Result.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace model {
class EncryptionKey;
}

class IConversationAdapter {
public:
    // (KRO URL, key, result); a room that already has a resource gives HTTP status 409.
    using KeyActivityCallback
        = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;
    using ConversationCallback = std::function<void(const transport::AdapterConversation&, const teliq::Result&)>;

    virtual ~IConversationAdapter() = default;
    // Posts the activity that creates the room's key-service resource.
    virtual void createKRO(const transport::AdapterActivity& activity, KeyActivityCallback callback) = 0;
    // Posts the activity that puts a new key into the room.
    virtual void updateKey(const transport::AdapterActivity& activity, KeyActivityCallback callback) = 0;
    virtual void getConversation(const teliq::guid& conversationId, int32_t activityLimit, const std::string& sinceDate,
        const std::string& beforeDate, ConversationCallback callback)
        = 0;
};
