// The page's requests, room loading and the page HTML of the conversation
// view. Placeholders until the request side lands.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/view/ConvContextManager.h"

void ConversationHtmlView::startDownload(
    const FileDownloadManagerPtr&, const teliq::guid&, const teliq::guid&, int32_t, bool)
{
}
void ConversationHtmlView::findDownloadFile(
    const FileDownloadManagerPtr&, const teliq::guid&, const teliq::guid&, int32_t)
{
}
void ConversationHtmlView::previewFile(const FileDownloadManagerPtr&, const teliq::guid&, const teliq::guid&, int32_t)
{
}
void ConversationHtmlView::startOneToOneConversation(const std::string&)
{
}
void ConversationHtmlView::goToRoom(const teliq::guid&)
{
}
void ConversationHtmlView::requestMoreMessages(const teliq::guid&, bool)
{
}
void ConversationHtmlView::notifyConversationLoadComplete(const teliq::guid&, const SwitchingDiagnostics&)
{
}
void ConversationHtmlView::retrySendMessage(const teliq::guid&, const teliq::guid&)
{
}
void ConversationHtmlView::rememberConversationState(const teliq::guid&, const teliq::guid&, int32_t, bool)
{
}
void ConversationHtmlView::jumpToMeeting(const std::string&, int64_t)
{
}
void ConversationHtmlView::onLinkClicked(const std::string&, const std::string&)
{
}
void ConversationHtmlView::deleteMessage(const teliq::guid&)
{
}
void ConversationHtmlView::scrollTo(const teliq::guid&, const teliq::guid&, const teliq::guid&, int32_t)
{
}
void ConversationHtmlView::reportLockedToBottom(const teliq::guid&, bool, const std::string&, int32_t)
{
}
void ConversationHtmlView::requestConversationRefresh(const teliq::guid&, const teliq::guid&, int32_t)
{
}
void ConversationHtmlView::toggleMessageFlag(const teliq::guid&, const teliq::guid&)
{
}
void ConversationHtmlView::copyToClipboard(const std::string&)
{
}
void ConversationHtmlView::avatarMouseEvent(const std::string&, const std::string&, int32_t, int32_t, int32_t, int32_t)
{
}
void ConversationHtmlView::scrollEvent(int32_t, int32_t)
{
}
void ConversationHtmlView::subscribePresence(const teliq::guid&, const std::vector<teliq::guid>&)
{
}

void ConversationHtmlView::loadConversation(const teliq::guid& conversationId)
{
    mContextManager->setDisplayedConversationId(conversationId);
}
bool ConversationHtmlView::shouldDisplayConversation(const teliq::guid&)
{
    return true;
}
std::string ConversationHtmlView::getConversationHtml(const teliq::guid&, const teliq::guid&)
{
    return {};
}
std::string ConversationHtmlView::getReadersDiv(const teliq::guid&)
{
    return {};
}
void ConversationHtmlView::updateExternalParicipantsList(const teliq::guid&)
{
}
void ConversationHtmlView::updateAvatarsAndPreviews(const teliq::guid&)
{
}
void ConversationHtmlView::updateReaderAvatars(const teliq::guid&)
{
}
bool ConversationHtmlView::updateAvatar(const std::shared_ptr<model::Contact>&, bool)
{
    return false;
}
