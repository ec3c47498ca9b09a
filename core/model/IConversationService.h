// What the lower layers call on the conversation service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Message;
struct Mention;
class MessageFlag;
} // namespace model

class IConversationService {
public:
    virtual ~IConversationService() = default;

    // The room held in memory, or null.
    virtual std::shared_ptr<model::Conversation> getConversation(const teliq::guid& conversationId) = 0;
    // True when messages can be flagged for follow-up.
    virtual bool isFlagsAvailable() { return false; }
    // Adds the messages to the room's in-memory model.
    virtual std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(
        const std::shared_ptr<model::Conversation>& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool notify,
        const std::vector<VectorClock::Clock>& lowerClocks, const std::vector<VectorClock::Clock>& upperClocks)
        = 0;
    virtual void addMentions(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool notify) = 0;
    virtual void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool notify) = 0;
    // A new room with that id and title, made by the room lifecycle manager.
    virtual std::shared_ptr<model::Conversation> createBaseConversation(
        const teliq::guid& conversationId, const std::string& title)
        = 0;
    // The user's own retention period in days; -1 when there is none.
    virtual int32_t getSelfDataRetentionPeriod() = 0;
    // The period in days of the policy at that address; -1 when unknown.
    virtual int32_t getDataRetentionPeriodByUrl(const std::string& policyUrl) = 0;
    virtual bool isRetentionFeatureFlagEnabled() = 0;
};
