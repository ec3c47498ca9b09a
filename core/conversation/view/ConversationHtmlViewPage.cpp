// What the page shows besides single messages: a room's first view as
// message groups, the readers row, the external-participants notice, and
// the avatars and file previews of what is in view.
#include "core/conversation/view/ConversationHtmlView.h"

#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/IBrowser.h"
#include "core/conversation/view/IImageUtils.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/MessageStringFormatter.h"
#include "core/conversation/view/NewMessageBanner.h"
#include "core/conversation/view/ReadersBuilder.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/IImageService.h"
#include "core/model/IPresenceService.h"
#include "core/model/Image.h"
#include "core/model/IntervalUtils.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/RenderableMessages.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <set>

namespace {

// The readers row: avatars shown, names in the bubble's tooltip.
constexpr size_t kShownReaders = 10;
constexpr size_t kNamedReaders = 40;

const std::string kTemplateExtension = ".tplt";

} // namespace

std::string ConversationHtmlView::getConversationHtml(const teliq::guid& conversationId, const teliq::guid& /*unused*/)
{
    return guardedValue("getConversationHtml", std::string(), [&]() -> std::string {
        const auto conversation = getConversation(conversationId);
        if (!conversation)
            return {};
        const MessageBuilder builder(mCoreFramework, mResourceLoader, std::string());
        auto messages = Utils::getRenderableMessages(builder, conversation, conversation->getMessages());
        const auto context = getConvContext(conversationId);
        if (!context)
            return {};

        // Unconfirmed messages of this client always sit below everything
        // the server has confirmed.
        // The room's list is nearly always in that order already: checking
        // costs one pass, sorting a large room much more.
        const auto below = [](const MessagePtr& a, const MessagePtr& b) {
            if (a->isStaged != b->isStaged)
                return !a->isStaged;
            return a->publishedTime < b->publishedTime;
        };
        if (!std::is_sorted(messages.begin(), messages.end(), below))
            std::stable_sort(messages.begin(), messages.end(), below);
        context->allMessageIds = toMessageIds(messages);
        context->setInView({0, 0});
        context->newMessageBanner
            = std::make_shared<NewMessageBanner>(context->conversationService, context, context->newMessageBanner);

        const auto view = context->getNextView(true);
        const MessageGrouper grouper(view, context->newMessageBanner->bannerId());
        const auto groups = grouper.getGroups(view);

        std::string html;
        const MessageGroup* previous = nullptr;
        for (const auto& group : groups) {
            if (group.messages.empty())
                teliq::reportAssertion(__FILE__, __LINE__, __func__, "messages.size() > 0", std::string());
            if (previous && !previous->messages.empty() && !group.messages.empty()) {
                const auto& last = previous->messages.back();
                const auto& first = group.messages.front();
                // The first view ends at a gap in the loaded history.
                if (!IntervalUtils::sameInterval(conversation, last, first, false))
                    break;
                if (last->messageType != model::NoMoreMessages)
                    html += builder.getDateTimeSeparator(last, first);
            }
            html += builder.getMessageGroupDiv(conversation, group.messages, context->searchHighlightId);
            previous = &group;
        }

        std::vector<std::shared_ptr<StructuredLog::Value>> ids;
        ids.reserve(view.size());
        for (const auto& message : view)
            ids.push_back(std::make_shared<StructuredLog::Guid>(message->messageId));
        TELIQ_LOG(Debug,
            StructuredLog::LogEntry("LoadConversation",
                {StructuredLog::KeyValue("conversationId", conversationId),
                    StructuredLog::KeyValue("messageIds", StructuredLog::createArray(std::move(ids)))})
                .toString());
        return html;
    });
}

std::string ConversationHtmlView::getReadersDiv(const teliq::guid& conversationId)
{
    return guardedValue("getReadersDiv", std::string(), [&]() -> std::string {
        const auto conversation = getConversation(conversationId);
        if (!conversation) {
            TELIQ_LOG(Warn, "no conversation found for conversationId:" + conversationId.toTeliqString());
            return {};
        }
        const auto readers = ReadersBuilder::getReadersFromConversation(conversation);
        const auto presence = std::weak_ptr<IPresenceService>(mCoreFramework.get_shared()->getPresenceService()).lock();
        const bool showPresence = presence && presence->isVisualisationEnabled();
        const MessageStringFormatter formatter(mResourceLoader, teliq::guid());

        std::string row;
        const size_t shown = std::min(readers.size(), kShownReaders);
        for (size_t i = 0; i < shown; ++i) {
            const auto& reader = readers[i];
            if (!reader || !reader->contact)
                continue;
            const auto& contact = reader->contact;
            const std::string id = contact->getId().toTeliqString();
            const bool typing = reader->isTyping;
            const std::string indicator = typing
                ? mResourceLoader->executeHtmlTemplate({}, "TypingIndicatorTemplate", kTemplateExtension)
                : std::string();
            const std::string overlay = showPresence
                ? formatter.getAttributeForPresence(presence->getCachedPresence(contact->getId()))
                : std::string();
            row += mResourceLoader->executeHtmlTemplate(
                {{"participantId", "PID-" + id}, {"participantDisplayName", contact->getDisplayName()},
                    {"actualParticipantId", id}, {"typingIndicator", indicator}, {"typing", typing ? "typing" : ""},
                    {"presenceOverlay", overlay}},
                "ReaderDivTemplate", kTemplateExtension);
        }

        std::string bubble;
        if (readers.size() > kShownReaders) {
            std::string tooltip;
            for (size_t i = kShownReaders; i < std::min(readers.size(), kNamedReaders); ++i) {
                const auto& reader = readers[i];
                const std::string name = reader && reader->contact ? reader->contact->getDisplayName() : std::string();
                tooltip += mResourceLoader->executeHtmlTemplate(
                    {{"participantDisplayName", name}}, "ExtraReaderNameTemplate", kTemplateExtension);
            }
            if (readers.size() > kNamedReaders) {
                tooltip += mResourceLoader->executeHtmlTemplate(
                    {{"numExtraExtraReaders", std::to_string(readers.size() - kNamedReaders)}},
                    "NumExtraExtraReadersTemplate", kTemplateExtension);
            }
            bubble = mResourceLoader->executeHtmlTemplate(
                {{"numExtras", std::to_string(readers.size() - kShownReaders)}, {"extraReaders", tooltip}},
                "NumExtraReadersTemplate", kTemplateExtension);
        }
        return mResourceLoader->executeHtmlTemplate(
            {{"readers", row}, {"numExtrasBubble", bubble}}, "ReadersDivTemplate", kTemplateExtension);
    });
}

void ConversationHtmlView::updateExternalParicipantsList(const teliq::guid& conversationId)
{
    guarded("updateExternalParicipantsList", [&] {
        const auto conversation = getConversation(conversationId);
        if (!conversation)
            return;
        const auto participants = conversation->getParticipants();
        // A person the directory does not know is not announced as external.
        const bool anyExternal = std::any_of(participants.begin(), participants.end(), [](const auto& participant) {
            return participant && participant->contact && participant->contact->isExternal
                && !participant->contact->isNotFound;
        });
        const bool expressive = mConversationService.get_shared()->isExpressiveMessagingFeatureFlagEnabled();
        mBrowser->updateExternalParicipantsList(anyExternal && !expressive);
    });
}

void ConversationHtmlView::updateAvatarsAndPreviews(const teliq::guid& conversationId)
{
    guarded("updateAvatarsAndPreviews", [&] {
        const auto context = getConvContext(conversationId);
        if (!context)
            return;
        const auto messages = context->getMessagesInView();
        std::set<teliq::guid> done;
        const auto drawOnce = [&](const std::shared_ptr<model::Contact>& contact, bool drawUser) {
            if (contact && !done.count(contact->getId()) && updateAvatar(contact, drawUser))
                done.insert(contact->getId());
        };
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            const auto& message = *it;
            if (!message)
                continue;
            if (!message->sender) {
                TELIQ_LOG(Error,
                    "Whoa! Message without sender. Conversation id: " + conversationId.toTeliqString()
                        + ", messageId: " + message->messageId.toTeliqString());
                continue;
            }
            if (message->messageType == model::EventScheduled) {
                // An event without an organizer still shows; it only has no
                // organizer avatar to draw.
                if (const auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(message->object))
                    drawOnce(event->organizer, true);
            }
            drawOnce(message->sender, false);
            const size_t contents = message->sharedContents ? message->sharedContents->size() : 0;
            for (size_t index = 0; index < contents; ++index)
                updatePreviewImage(conversationId, message, static_cast<unsigned int>(index), nullptr);
        }
        updateReaderAvatars(conversationId);
    });
}

void ConversationHtmlView::updateReaderAvatars(const teliq::guid& conversationId)
{
    guarded("updateReaderAvatars", [&] {
        const auto conversation = getConversation(conversationId);
        if (!conversation)
            return;
        const auto readers = ReadersBuilder::getReadersFromConversation(conversation);
        const size_t shown = std::min(readers.size(), kShownReaders);
        for (size_t i = 0; i < shown; ++i) {
            if (readers[i])
                updateAvatar(readers[i]->contact, false);
        }
    });
}

bool ConversationHtmlView::updateAvatar(const std::shared_ptr<model::Contact>& contact, bool drawUser)
{
    return guardedValue("updateAvatar", false, [&] {
        if (!drawUser) {
            const auto self = mContactService.get_shared()->getSelfContact();
            if (contact && self && self->getId() == contact->getId())
                return false;
        }
        const teliq::guid id = contact ? contact->getId() : teliq::guid();
        std::string avatar;
        if (contact) {
            const auto image = mImageService.get_shared()->getAvatar(id, model::ImageSize::Small, false);
            if (mImageUtils)
                avatar = mImageUtils->getDecoratedAvatarForContactEncoded(image, contact);
        }
        if (avatar.empty())
            TELIQ_LOG(Error, "Failed to get encoded avatar for contactId: " + id.toTeliqString());
        else
            mBrowser->updateAvatar(id.toTeliqString(), avatar);
        return true;
    });
}
