// Opening a room in the page: the whole page is replaced in one pass, or
// emptied for a room that has no message view.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/ConversationSwitchTelemetry.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/NewMessageBanner.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/runtime/ICoreFramework.h"

bool ConversationHtmlView::isFetchingMissingMessages(const ConversationPtr& conversation)
{
    return conversation && mConversationService.get_shared()->isVectorClocksEnabled()
        && !conversation->getMissingClocks().empty();
}

void ConversationHtmlView::updateSidePanels(const teliq::guid& conversationId)
{
    TELIQ_LOG(Debug, "Updating readers for " + conversationId.toTeliqString());
    mBrowser->updateReaders(getReadersDiv(conversationId));
    TELIQ_LOG(Debug, "Updating external participants for " + conversationId.toTeliqString());
    updateExternalParicipantsList(conversationId);
    TELIQ_LOG(Debug, "Updating avatars and content previews for " + conversationId.toTeliqString());
    updateAvatarsAndPreviews(conversationId);
}

void ConversationHtmlView::loadConversation(const teliq::guid& conversationId)
{
    guarded("loadConversation", [&] {
        if (mSwitchTelemetry)
            mSwitchTelemetry->start(conversationId);
        mBrowser->clean();
        const auto conversation = getConversation(conversationId);

        std::shared_ptr<ConvContext> context;
        if (shouldDisplayConversation(conversationId)) {
            mContextManager->setDisplayedConversationId(conversationId);
            // A room that exists only here and has no message yet shows one
            // line inviting the first message.
            const auto current = getConversation(conversationId);
            const bool placeholder = current && current->isProvisional && current->getMessages().empty();

            context = getConvContext(conversationId);
            const teliq::guid anchorId = context ? context->scrollAnchorId : teliq::guid();
            const int32_t offset = context && !anchorId.isNull() ? context->scrollOffset : 0;

            std::string html;
            if (placeholder) {
                html = mResourceLoader->executeHtmlTemplate(
                    {{"messageContent",
                        mResourceLoader->getLocalizedString(LocalizedString::SendAMessageToCreateThisSpace)}},
                    "ProvisionalRoomTemplate", ".tplt");
            } else {
                html = getConversationHtml(conversationId, teliq::guid());
            }

            const std::string theme = mCoreFramework.get_shared()->getValue("teliqTheme", nullptr);
            if (!theme.empty())
                mBrowser->setTheme(theme);
            mBrowser->loadConversation(
                conversationId, html, context ? context->isLastMessageInView() : true, anchorId, offset, !placeholder);
            updateSidePanels(conversationId);
        } else {
            // The page is emptied; nothing it sends afterwards names a room shown.
            mContextManager->setDisplayedConversationId(teliq::guid());
            mBrowser->loadConversation(teliq::guid(), std::string(), true, teliq::guid(), 0, false);
        }

        mBrowser->showFetchingMissingMessages(isFetchingMissingMessages(conversation));
        if (context) {
            if (const auto banner = context->getNewMessageBanner())
                banner->show(mBrowser, 0);
            context->markConversationRead(false);
        }
        TELIQ_LOG(Debug,
            "Loaded Conversation: " + conversationId.toTeliqString()
                + ". ConvContext: " + (context ? context->toString() : std::string()));
    });
}

bool ConversationHtmlView::shouldDisplayConversation(const teliq::guid& conversationId)
{
    return guardedValue("shouldDisplayConversation", false, [&] {
        const auto conversation = getConversation(conversationId);
        if (!conversation) {
            TELIQ_LOG(Debug, "conversation is empty, only display an empty conversation view.");
            return false;
        }
        if (conversation->isEphemeral) {
            TELIQ_LOG(Debug, "conversation is ephemeral, only display an empty conversation view.");
            return false;
        }
        // Archived and being-removed marks count only for team rooms.
        if (conversation->getTeam()) {
            if (!conversation->isJoined) {
                TELIQ_LOG(Debug, "conversation is a unjoined team room, only display an empty conversation view.");
                return false;
            }
            if (conversation->isArchived) {
                TELIQ_LOG(Debug, "conversation is a archived team room, only display an empty conversation view.");
                return false;
            }
            if (conversation->isBeingRemoved) {
                TELIQ_LOG(Debug,
                    "conversation is a team room in the prcecss of being removed, only display an empty "
                    "conversation view.");
                return false;
            }
        }
        return true;
    });
}
