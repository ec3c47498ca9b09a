// The incoming side of the message manager: posts and shares, messages built
// from activities, system messages, content updates, mentions, history and
// missing messages.
#include "core/conversation/ConversationMessageManager.h"

#include "core/model/IConversationModel.h"
#include "core/model/Message.h"

std::vector<std::shared_ptr<model::Message>> MessagesWithClocks::getMessages() const
{
    std::vector<std::shared_ptr<model::Message>> messages;
    for (const auto& [message, clock] : mEntries)
        if (message && message->messageType != model::Empty)
            messages.push_back(message);
    return messages;
}

std::vector<VectorClock::Clock> MessagesWithClocks::getClocks() const
{
    std::vector<VectorClock::Clock> clocks;
    for (const auto& [message, clock] : mEntries)
        if (message && message->messageType != model::Empty && !clock.counters.empty())
            clocks.push_back(clock);
    return clocks;
}

std::vector<VectorClock::Clock> MessagesWithClocks::getUnusedClocks() const
{
    std::vector<VectorClock::Clock> clocks;
    for (const auto& [message, clock] : mEntries)
        if ((!message || message->messageType == model::Empty) && !clock.counters.empty())
            clocks.push_back(clock);
    return clocks;
}

void ConversationMessageManager::decryptAndProcessMessages(const ConversationPtr&, Messages, bool)
{
}

void ConversationMessageManager::fetchMoreMessages(
    const teliq::guid&, const teliq::guid&, bool, std::function<void(bool)>)
{
}

void ConversationMessageManager::fetchMoreMessages(const teliq::guid&, int64_t, bool, std::function<void(bool)>)
{
}

void ConversationMessageManager::fetchMissingMessages(const teliq::guid&)
{
}

void ConversationMessageManager::syncMissingMessages()
{
}

void ConversationMessageManager::onPostActivityArrived(const transport::AdapterActivity&)
{
}

void ConversationMessageManager::onContentUpdatedActivityArrived(const transport::AdapterActivity&)
{
}

void ConversationMessageManager::onMentionsArrived(const Activities&)
{
}

ConversationMessageManager::Messages ConversationMessageManager::addMessagesToConversation(const ConversationPtr& room,
    const Messages& messages, bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks,
    bool flag)
{
    return mConversationModel.get_shared()->addMessagesToConversation(
        room, messages, latestMessages, persist, clocks, unusedClocks, flag);
}

void ConversationMessageManager::addMessageToConversation(const ConversationPtr&, const transport::AdapterActivity&)
{
}

void ConversationMessageManager::addMentionsToModel(const std::vector<std::shared_ptr<model::Mention>>&, bool)
{
}

MessagesWithClocks ConversationMessageManager::createAndAddMessages(const Activities&, const ConversationPtr&)
{
    return {};
}

void ConversationMessageManager::createAndAddMessage(
    const transport::AdapterActivity&, const ConversationPtr&, MessagesWithClocks&)
{
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateNormalMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateTeamRoomAddedMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateParticipantMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateUpdatedConversationTitleMessage(
    const transport::AdapterActivity&, const std::string&, bool)
{
    return nullptr;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateContentAssignMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

void ConversationMessageManager::onVantorSessionSummaryArrived(const transport::AdapterActivity&)
{
}

void ConversationMessageManager::emitConversationTitleUpdatedMessage(
    const ConversationPtr&, const transport::AdapterActivity&, bool)
{
}

ConversationMessageManager::Messages ConversationMessageManager::addFetchedActivities(
    const ConversationPtr&, const Activities&, bool)
{
    return {};
}

void ConversationMessageManager::onFetchingMissingMessagesStatusChanged(const teliq::guid&, State)
{
}

void ConversationMessageManager::onFetchedMissingActivities(
    const teliq::guid&, const std::vector<transport::AdapterMissingActivity>&, bool)
{
}

void ConversationMessageManager::onScheduledFetchingMissingMessages(const teliq::guid&)
{
}

std::vector<model::SharedContent> ConversationMessageManager::convertSharedContent(const transport::AdapterActivity&)
{
    return {};
}

transport::AdapterActivity ConversationMessageManager::createRetentionReachedAdapterActivity()
{
    return {};
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateVantorSummaryMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateEmptyMessage(
    const transport::AdapterActivity&)
{
    return nullptr;
}

void ConversationMessageManager::fetchMoreFromServer(
    const ConversationPtr&, bool, int64_t, std::function<void(const teliq::Result&)>, const Activities&)
{
}
