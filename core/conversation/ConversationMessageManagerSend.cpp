// The sending side of the message manager.
#include "core/conversation/ConversationMessageManager.h"

#include "core/model/Message.h"

MessageValidationResult ConversationMessageManager::sendMessage(
    const teliq::guid&, const std::string&, const std::vector<model::MentionInfo>&)
{
    return MessageValidationResult::Failed;
}
void ConversationMessageManager::retrySendMessage(const teliq::guid&, const teliq::guid&)
{
}
void ConversationMessageManager::deleteMessage(const teliq::guid&)
{
}
void ConversationMessageManager::saveDraft(
    const teliq::guid&, const std::string&, const std::vector<model::MentionInfo>&, const std::vector<FileData>&)
{
}
std::shared_ptr<DraftInfo> ConversationMessageManager::loadDraft(const teliq::guid&)
{
    return nullptr;
}
void ConversationMessageManager::sendMessageWithEncryption(const teliq::guid&, const MessagePtr&)
{
}
void ConversationMessageManager::handleDeleteActivity(const ConversationPtr&, const transport::AdapterActivity&)
{
}
void ConversationMessageManager::onDeleteActivityArrived(const transport::AdapterActivity&)
{
}
bool ConversationMessageManager::isMarkdownEnabled() const
{
    return false;
}
bool ConversationMessageManager::isMarkdownFeatureFlagEnabled() const
{
    return false;
}
std::vector<model::SharedContent> ConversationMessageManager::buildSharedContentModel(const std::vector<FileData>&)
{
    return {};
}
ConversationMessageManager::MessagePtr ConversationMessageManager::addOutboundMessageToModel(const teliq::guid&,
    const std::string&, const std::vector<model::MentionInfo>&, const std::vector<model::SharedContent>&)
{
    return nullptr;
}
std::string ConversationMessageManager::processTextFromMessage(const std::string& text)
{
    return text;
}
void ConversationMessageManager::setAllowRetentionDateReachedMsg(bool allow)
{
    mAllowRetentionDateReachedMsg = allow;
}
void ConversationMessageManager::removeMessagesForRetention()
{
}
std::string ConversationMessageManager::generateUUID()
{
    return teliq::guid::generateGuid().toTeliqString();
}
ConversationMessageManager::MessagePtr ConversationMessageManager::constructMessage(const ConversationPtr&,
    const std::string&, const std::vector<model::MentionInfo>&, const std::vector<model::SharedContent>&)
{
    return nullptr;
}
bool ConversationMessageManager::tombstoneConversationMessage(
    const ConversationPtr&, const MessagePtr&, const std::shared_ptr<model::Contact>&)
{
    return false;
}
void ConversationMessageManager::watchMessage(const teliq::guid&)
{
}
void ConversationMessageManager::finishWatchingMessage(
    const teliq::guid&, bool, int32_t, int32_t, bool, const std::string&, const std::string&)
{
}
void ConversationMessageManager::_sendMessageWithEncryption(const teliq::guid&, const MessagePtr&)
{
}
bool ConversationMessageManager::handleTemporaryMessage(const ConversationPtr&, const transport::AdapterActivity&)
{
    return false;
}
void ConversationMessageManager::retentionTombstoneConversationMessages(
    const ConversationPtr&, const Messages&, const std::shared_ptr<model::Contact>&)
{
}
