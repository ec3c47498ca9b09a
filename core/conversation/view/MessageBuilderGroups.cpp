// Message groups with their header and shared files, and date separators.
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageStringFormatter.h"
#include "core/conversation/view/TextFill.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/HtmlText.h"
#include "core/runtime/RootLogger.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using LS = LocalizedString;
using LP = LocalizedStringWithParams;

constexpr int32_t kPreviewSizeLimit = 1440;
constexpr int32_t kPreviewMaxWidth = 320;
constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;
constexpr int64_t kGigabyte = 1073741824;

bool sameLocalDay(int64_t firstMs, int64_t secondMs)
{
    const time_t first = static_cast<time_t>(firstMs / 1000);
    const time_t second = static_cast<time_t>(secondMs / 1000);
    std::tm a{};
    std::tm b{};
    localtime_r(&first, &a);
    localtime_r(&second, &b);
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

std::string oneDecimal(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string sizeText(const IResourceLoader& loader, int64_t size)
{
    if (size >= kGigabyte) {
        return stringApplyFormat(loader.getLocalizedStringWithParams(LP::Gigabytes),
            {oneDecimal(static_cast<double>(size) / static_cast<double>(kGigabyte))});
    }
    if (size >= kMegabyte) {
        return stringApplyFormat(loader.getLocalizedStringWithParams(LP::Megabytes),
            {oneDecimal(static_cast<double>(size) / static_cast<double>(kMegabyte))});
    }
    if (size >= kKilobyte) {
        return stringApplyFormat(
            loader.getLocalizedStringWithParams(LP::Kilobytes), {std::to_string(size / kKilobyte)});
    }
    return stringApplyFormat(loader.getLocalizedStringWithParams(LP::Bytes), {std::to_string(size)});
}

const char* downloadStateClass(int32_t state)
{
    switch (state) {
    case 1:
        return "teliqDownloadStateInProgress";
    case 2:
        return "teliqDownloadStatePaused";
    case 3:
        return "teliqDownloadStateComplete";
    case 4:
        return "teliqDownloadStateFailed";
    default:
        return "teliqDownloadStateNotStarted";
    }
}

const model::SharedContent* contentAt(const model::Message& message, int index)
{
    if (!message.sharedContents || index < 0 || static_cast<std::size_t>(index) >= message.sharedContents->size()) {
        return nullptr;
    }
    return &(*message.sharedContents)[static_cast<std::size_t>(index)];
}

bool tooLargeForPreview(const model::ContentThumbnail& thumbnail)
{
    return thumbnail.width > kPreviewSizeLimit || thumbnail.height > kPreviewSizeLimit;
}

} // namespace

std::string MessageBuilder::getMessageGroupDiv(const ConversationPtr& conversation,
    const std::vector<MessagePtr>& messages, const teliq::guid& highlightedId) const
{
    if (messages.empty() || !messages.front() || !conversation) {
        return {};
    }
    const MessagePtr& firstPtr = messages.front();
    const model::Message& first = *firstPtr;
    const auto& sender = first.sender;
    const teliq::guid senderId = sender ? sender->getId() : teliq::guid();
    const bool fromSelf = senderId == mSelfContactId;

    KeyValues g = getKeyValueVector(conversation, messages);
    g.emplace_back("participantType",
        sender && sender->getType() == model::Contact::PROVIDER ? std::string("provider") : std::string("person"));

    std::string externalDomain;
    if (!fromSelf) {
        auto actor = sender;
        if (first.messageType == model::NormalMessage) {
            if (auto onBehalfOf = std::dynamic_pointer_cast<model::Contact>(first.object)) {
                actor = std::move(onBehalfOf);
            }
        }
        if (actor && actor->isExternal) {
            const std::string email = actor->getEmail();
            if (const auto at = email.rfind('@'); at != std::string::npos) {
                externalDomain = email.substr(at);
            }
        }
    }
    KeyValues actorValues = g;
    actorValues.emplace_back("actorClass", fromSelf ? "me" : "");
    actorValues.emplace_back("externalDomain", std::move(externalDomain));
    actorValues.emplace_back("displayName", formatter().getFromField(firstPtr, false));
    g.emplace_back("actorDiv", fill(actorValues, "ActorDivTemplate"));

    g.emplace_back("teliqShares", sharedContentTiles(g, firstPtr));
    g.emplace_back("avatarClass", fromSelf ? "teliqAvatar me" : "teliqAvatar");
    g.emplace_back("isProvisional", first.isStaged ? "provisionalMessage" : "");

    const bool moderator = selfIsModerator(conversation);
    std::string bodies;
    for (const auto& message : messages) {
        if (!message) {
            continue;
        }
        if (!bodies.empty()) {
            bodies += mFragmentSeparator;
        }
        bodies += getMessageDiv(g, message, conversation, moderator, message->messageId == highlightedId);
    }

    bool cancelledEvent = false;
    if (first.messageType == model::EventScheduled) {
        const auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(first.object);
        if (!event) {
            return bodies;
        }
        cancelledEvent = event->cancelled;
    } else if (first.messageType != model::NormalMessage) {
        // System lines stand without a group header.
        return bodies;
    }
    g.emplace_back("teliqMessagesDiv", std::move(bodies));
    g.emplace_back("isCancelledEvent", cancelledEvent ? "cancelledEvent" : "");
    return fill(g, fromSelf ? "MessageGroupDivTemplateSelf" : "MessageGroupDivTemplate");
}

std::string MessageBuilder::sharedContentTiles(const KeyValues& groupValues, const MessagePtr& message) const
{
    if (!message->sharedContents) {
        return {};
    }
    KeyValues s = groupValues;
    s.emplace_back("messageId", message->messageId.toTeliqString());
    std::string tiles;
    const auto append = [&](std::string tile) {
        if (!tiles.empty()) {
            tiles += mFragmentSeparator;
        }
        tiles += tile;
    };
    const auto& contents = *message->sharedContents;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& content = contents[i];
        const int index = static_cast<int>(i);
        const auto& thumbnail = content.thumbnail;
        if (content.type == model::Sticky) {
            KeyValues sticky = s;
            sticky.emplace_back("contentId", content.contentId.toTeliqString());
            sticky.emplace_back("contentIndex", std::to_string(i));
            append(fill(sticky, "StickyDivTemplate"));
        } else if (content.type == model::ImageContent) {
            append(thumbnail && tooLargeForPreview(*thumbnail) ? getSharedContentDiv(s, message, index)
                                                               : getSharedContentPreviewDiv(s, message, index));
        } else if (thumbnail && !thumbnail->remoteUrl.empty()) {
            append(tooLargeForPreview(*thumbnail) ? getSharedContentDiv(s, message, index)
                                                  : getSharedContentPreviewDiv(s, message, index));
        } else if (content.type == model::File) {
            append(getSharedContentDiv(s, message, index));
        }
    }
    return tiles;
}

std::string MessageBuilder::getSharedContentPreviewDiv(
    const KeyValues& values, const MessagePtr& message, int contentIndex) const
{
    const model::SharedContent* content = message ? contentAt(*message, contentIndex) : nullptr;
    const auto* thumbnail = content ? content->thumbnail.get() : nullptr;
    if (!thumbnail || (thumbnail->remoteUrl.empty() && !thumbnail->image)) {
        TELIQ_LOG(Warn, "Cannot create HTML div for thumbnail.");
        return {};
    }
    const KeyValues markers = getSharedContentMarkers(values, message, contentIndex);
    return fill(markers, message->isStaged ? "TeliqPreviewDivProvisionalTemplate" : "TeliqPreviewDivTemplate");
}

MessageBuilder::KeyValues MessageBuilder::getSharedContentMarkers(
    const KeyValues& values, const MessagePtr& message, int contentIndex) const
{
    KeyValues v = values;
    const model::SharedContent* content = message ? contentAt(*message, contentIndex) : nullptr;
    if (!content) {
        return v;
    }
    int64_t width = 0;
    int64_t height = 0;
    int64_t tileHeight = 0;
    int64_t offset = 0;
    std::string previewId;
    if (const auto& thumbnail = content->thumbnail) {
        previewId = content->contentId.toTeliqString();
        if (thumbnail->width == 0 || thumbnail->height == 0) {
            tileHeight = 60;
            offset = 10;
        } else {
            width = std::min<int64_t>(thumbnail->width, kPreviewMaxWidth);
            height = static_cast<int64_t>(static_cast<double>(width)
                * (static_cast<double>(thumbnail->height) / static_cast<double>(thumbnail->width)));
            tileHeight = std::max<int64_t>(height + 2, 60);
            offset = std::max<int64_t>(height / 2 - 20, 10);
        }
    }
    v.emplace_back("contentIndex", std::to_string(contentIndex));
    v.emplace_back("id", previewId);
    v.emplace_back("width", std::to_string(width));
    v.emplace_back("height", std::to_string(height));
    v.emplace_back("heightplus2", std::to_string(tileHeight));
    v.emplace_back("toppx", std::to_string(offset));
    v.emplace_back("displayName", content->displayName);
    // A localized text in a raw placeholder: escaped here.
    v.emplace_back("fileSize", htmlEncodeSimple(sizeText(*mResourceLoader, content->size)));
    v.emplace_back("teliqDownloadState", downloadStateClass(static_cast<int32_t>(content->downloadState)));
    v.emplace_back("showInFolder", mResourceLoader->getLocalizedString(LS::ShowInFolder));
    v.emplace_back("uploadComplete", content->isUploaded ? "teliqUploadComplete" : "");
    v.emplace_back("downloadFailMessage", mResourceLoader->getLocalizedString(LS::FailedToLoadPreview));
    v.emplace_back("downloadToFolder", mResourceLoader->getLocalizedString(LS::Download));
    v.emplace_back("downloadInProgress", mResourceLoader->getLocalizedString(LS::Downloading));
    // The preview action has no text of its own; an empty tooltip rather
    // than the placeholder itself.
    v.emplace_back("previewFile", std::string());
    v.emplace_back("teliqShareInfo", fill(v, "TeliqShareInfoTemplate"));
    return v;
}

std::string MessageBuilder::getSharedContentDiv(
    const KeyValues& values, const MessagePtr& message, int contentIndex) const
{
    if (!message) {
        return {};
    }
    return fill(getSharedContentMarkers(values, message, contentIndex),
        message->isStaged ? "TeliqShareDivProvisionalTemplate" : "TeliqShareDivTemplate");
}

std::string MessageBuilder::getDateTimeSeparator(const MessagePtr& earlier, const MessagePtr& later) const
{
    if (!earlier || !later) {
        return {};
    }
    if (sameLocalDay(earlier->publishedTime, later->publishedTime)) {
        return {};
    }
    if (earlier->publishedTime >= later->publishedTime) {
        return {};
    }
    const std::string date = mResourceLoader->getLocalizedDatetimeEx(later->publishedTime);
    if (date.empty()) {
        return {};
    }
    return fill({{"date", date}}, "DateSeparatorTemplate");
}
