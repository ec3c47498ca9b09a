#include "core/conversation/view/ConvContext.h"

#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/NewMessageBanner.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/IntervalUtils.h"
#include "core/model/Message.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

long findFirst(const std::vector<teliq::guid>& ids, const teliq::guid& id)
{
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : static_cast<long>(found - ids.begin());
}

} // namespace

ConvContext::ConvContext(teliq::handle<IConversationService> conversationService_,
    std::weak_ptr<ConvContextManager> contextManager_, const teliq::guid& conversationId_,
    const teliq::guid& selfContactId_, unsigned long initialViewSize_, unsigned long blockSize_)
    : conversationService(std::move(conversationService_))
    , contextManager(std::move(contextManager_))
    , conversationId(conversationId_)
    , selfContactId(selfContactId_)
    , initialViewSize(initialViewSize_)
    , blockSize(blockSize_)
{
}

std::shared_ptr<model::Conversation> ConvContext::getConversation() const
{
    return conversationService.get_shared()->getConversation(conversationId);
}

Utils::Range<unsigned long> ConvContext::effectiveView() const
{
    const unsigned long size = allMessageIds.size();
    return {inView.first, std::max(inView.first, std::min(inView.end, size))};
}

void ConvContext::setInView(const Utils::Range<unsigned long>& range)
{
    if (range.first != range.end) {
        const auto firstInViewIndex = range.first;
        const auto lastInViewIndex = range.end - 1;
        TELIQ_ASSERT(firstInViewIndex < allMessageIds.size());
        TELIQ_ASSERT(lastInViewIndex < allMessageIds.size());
    }
    inView = range;
}

ConvContext::Messages ConvContext::getMessagesInView() const
{
    const auto view = effectiveView();
    if (allMessageIds.empty() || view.first == view.end) {
        return {};
    }
    const auto conversation = getConversation();
    if (!conversation) {
        return {};
    }
    return toMessages(conversation,
        Ids(allMessageIds.begin() + static_cast<long>(view.first),
            allMessageIds.begin() + static_cast<long>(view.end)));
}

ConvContext::Ids ConvContext::getNextView(
    const teliq::guid& anchorId, unsigned long count, bool up, bool exclusive) const
{
    const auto conversation = getConversation();
    if (!conversation || allMessageIds.empty()) {
        return {};
    }
    const unsigned long size = allMessageIds.size();
    if (anchorId.isNull()) {
        const auto& lastId = allMessageIds.back();
        if (lastId.isNull()) {
            TELIQ_LOG(Debug, "Couldn't find last messageId when scrolled to bottom.");
            return {};
        }
        const auto referenceMessage = conversation->getMessage(lastId);
        if (!referenceMessage) {
            TELIQ_LOG(Debug, "Couldn't find message for last messageId when scrolled to bottom: " + lastId.toString());
            TELIQ_ASSERT(referenceMessage);
            return {};
        }
        const unsigned long start = size < count ? 0 : size - count;
        for (unsigned long i = start; i < size; ++i) {
            if (IntervalUtils::sameInterval(conversation, allMessageIds[i], lastId, true)) {
                return Ids(allMessageIds.begin() + static_cast<long>(i), allMessageIds.end());
            }
        }
        return {};
    }
    const long found = findFirst(allMessageIds, anchorId);
    if (found < 0) {
        TELIQ_LOG(Error, "Failed to find messageId: " + anchorId.toString());
        return {};
    }
    const auto p = static_cast<unsigned long>(found);
    if (up) {
        const unsigned long start = p <= count ? 0 : p - count;
        for (unsigned long i = start; i < p; ++i) {
            if (IntervalUtils::sameInterval(conversation, allMessageIds[i], anchorId, true)) {
                return Ids(allMessageIds.begin() + static_cast<long>(i), allMessageIds.begin() + static_cast<long>(p));
            }
        }
        return {};
    }
    const unsigned long n = count + (exclusive ? 1 : 0);
    const unsigned long stop = std::min(p + n, size);
    unsigned long j = p;
    while (j < stop && IntervalUtils::sameInterval(conversation, allMessageIds[j], anchorId, true)) {
        ++j;
    }
    if (j == p) {
        return {};
    }
    const unsigned long from = exclusive ? p + 1 : p;
    if (from >= j) {
        return {};
    }
    return Ids(allMessageIds.begin() + static_cast<long>(from), allMessageIds.begin() + static_cast<long>(j));
}

ConvContext::Messages ConvContext::getNextView(bool up)
{
    if (allMessageIds.empty()) {
        return {};
    }
    const auto view = effectiveView();
    Ids ids;
    Utils::Range<unsigned long> next = view;
    if (view.first == view.end) {
        ids = getNextView(scrollAnchorId, initialViewSize, scrollAnchorId.isNull(), false);
        if (ids.empty() && !scrollAnchorId.isNull()) {
            TELIQ_LOG(Warn,
                "getNextView returned nothing for a the specified scroll messageID: " + scrollAnchorId.toString()
                    + ". Defaulting to show conversaton from latest");
            ids = getNextView(teliq::guid(), initialViewSize, up, false);
        }
        if (ids.empty()) {
            const bool resultIdsNotEmpty = false;
            TELIQ_ASSERT_MSG(resultIdsNotEmpty, "!resultIds.empty()");
            TELIQ_LOG(Warn, "getNextView returned nothing, messageID: " + scrollAnchorId.toString());
        } else {
            const auto first = static_cast<unsigned long>(findFirst(allMessageIds, ids.front()));
            next = {first, first + ids.size()};
        }
    } else {
        const auto& reference = up ? allMessageIds[view.first] : allMessageIds[view.end - 1];
        if (!reference.isNull()) {
            ids = getNextView(reference, blockSize, up, true);
            if (up) {
                const unsigned long k = std::min<unsigned long>(ids.size(), view.first);
                next = {view.first - k, view.end};
            } else {
                next = {view.first, view.end + ids.size()};
            }
        }
    }
    setInView(next);
    const auto conversation = getConversation();
    if (!conversation) {
        return {};
    }
    return toMessages(conversation, ids);
}

bool ConvContext::nextBlockAvailable(bool up) const
{
    unsigned long n = allMessageIds.size();
    const auto view = effectiveView();
    if (view.first != view.end) {
        const auto& reference = up ? allMessageIds[view.first] : allMessageIds[view.end - 1];
        n = reference.isNull() ? 0 : getNextView(reference, blockSize + 1, up, true).size();
    }
    return blockSize < n;
}

bool ConvContext::isLastMessageInView() const
{
    if (allMessageIds.empty()) {
        return true;
    }
    const auto view = effectiveView();
    if (view.first == view.end) {
        return false;
    }
    const auto conversation = getConversation();
    if (!conversation) {
        return false;
    }
    const auto first = conversation->getMessage(allMessageIds[view.first]);
    const auto interval = IntervalUtils::findInterval(conversation, first, true);
    const unsigned long last = allMessageIds.size() - 1;
    return view.first <= last && last < view.end && interval.end == std::numeric_limits<int64_t>::max();
}

void ConvContext::setScrollPosition(const teliq::guid& anchorId, int offset)
{
    scrollAnchorId = anchorId;
    scrollOffset = offset;
}

void ConvContext::setSearchHighlight(const teliq::guid& messageId)
{
    searchHighlightId = messageId;
}

void ConvContext::clearSearchHighlight()
{
    searchHighlightId = teliq::guid();
}

std::shared_ptr<NewMessageBanner> ConvContext::getNewMessageBanner()
{
    if (!newMessageBanner) {
        newMessageBanner = std::make_shared<NewMessageBanner>(conversationService, weak_from_this(), nullptr);
    }
    return newMessageBanner;
}

bool ConvContext::applicationInFocus() const
{
    const auto manager = contextManager.lock();
    return manager && manager->getApplicationFocus();
}

void ConvContext::markConversationRead(bool ignoreApplicationInFocus)
{
    const bool inFocus = applicationInFocus();
    const bool mark = inFocus || ignoreApplicationInFocus;
    TELIQ_LOG(Debug,
        "Mark conversationId: " + conversationId.toString() + " as read:" + (mark ? "MarkRead" : "Ignore")
            + " . applicationInFocus:" + (inFocus ? "1" : "0")
            + " ignoreApplicationInFocus:" + (ignoreApplicationInFocus ? "1" : "0"));
    if (mark) {
        conversationService.get_shared()->markConversationRead(conversationId, scrollAnchorId);
    }
}

std::string ConvContext::toString() const
{
    std::string text = "Conversation id: " + conversationId.toString()
        + " messages:(Size=" + std::to_string(allMessageIds.size()) + ")[";
    const auto conversation = getConversation();
    if (!conversation) {
        const bool conversationIsNull = false;
        TELIQ_ASSERT_MSG(conversationIsNull, "conversation is NULL");
        return text + "Conversation is NULL]";
    }
    // A message the room no longer holds shows as "?".
    const auto time = [&conversation](const teliq::guid& id) {
        const auto message = conversation->getMessage(id);
        return message ? std::to_string(message->publishedTime) : std::string("?");
    };
    if (!allMessageIds.empty()) {
        text += " " + time(allMessageIds.front()) + "..." + time(allMessageIds.back());
    }
    const auto view = effectiveView();
    text += "]InView:[" + std::to_string(view.first) + "/" + std::to_string(view.end - view.first);
    if (inView.first != inView.end && view.first != view.end) {
        text += " " + time(allMessageIds[view.first]) + "..." + time(allMessageIds[view.end - 1]);
    }
    text += "]";
    if (!scrollAnchorId.isNull()) {
        text += " ScrollPosition: " + scrollAnchorId.toString() + ", " + std::to_string(scrollOffset);
    }
    if (const auto manager = contextManager.lock()) {
        text += std::string(" AppInFocus: ") + (manager->getApplicationFocus() ? "yes" : "no");
    }
    return text;
}

ConvContext::Messages toMessages(
    const std::shared_ptr<model::Conversation>& conversation, const std::vector<teliq::guid>& ids)
{
    ConvContext::Messages messages;
    if (!conversation) {
        return messages;
    }
    messages.reserve(ids.size());
    for (const auto& id : ids) {
        auto message = conversation->getMessage(id);
        TELIQ_ASSERT(message);
        // Callers use every entry as a message; an id the room no longer
        // holds is left out rather than handed on as null.
        if (message) {
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

std::vector<teliq::guid> toMessageIds(const ConvContext::Messages& messages)
{
    std::vector<teliq::guid> ids;
    ids.reserve(messages.size());
    for (const auto& message : messages) {
        if (message) {
            ids.push_back(message->messageId);
        }
    }
    return ids;
}
