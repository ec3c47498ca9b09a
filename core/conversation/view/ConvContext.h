// The paging window of one room in one conversation web view: the ordered
// ids of the room's renderable messages, which of them the page shows, where
// the user was scrolled to, the search highlight and the new-message banner.
// The page grows the window one block at a time; it never drops what it
// already shows.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IConversationService;
class ConvContextManager;
class NewMessageBanner;
namespace model {
class Conversation;
struct Message;
} // namespace model

namespace Utils {
// A half-open range of indexes [first, end).
template <typename T> struct Range {
    T first = 0;
    T end = 0;
    bool operator==(const Range&) const = default;
};
} // namespace Utils

class ConvContext : public std::enable_shared_from_this<ConvContext> {
public:
    using MessagePtr = std::shared_ptr<model::Message>;
    using Messages = std::vector<MessagePtr>;
    using Ids = std::vector<teliq::guid>;

    ConvContext(teliq::handle<IConversationService> conversationService,
        std::weak_ptr<ConvContextManager> contextManager, const teliq::guid& conversationId,
        const teliq::guid& selfContactId, unsigned long initialViewSize, unsigned long blockSize);

    void setInView(const Utils::Range<unsigned long>& range);
    // The view clamped to the id list.
    Utils::Range<unsigned long> effectiveView() const;
    Messages getMessagesInView() const;
    // Grows the view by the next block in that direction (the first view
    // when it is empty) and returns the messages the page must add.
    Messages getNextView(bool up);
    // The block next to the anchor (the latest block for the null id);
    // never crosses from one stretch of loaded history into another.
    Ids getNextView(const teliq::guid& anchorId, unsigned long count, bool up, bool exclusive) const;
    bool nextBlockAvailable(bool up) const;
    bool isLastMessageInView() const;
    void setScrollPosition(const teliq::guid& anchorId, int offset);
    void setSearchHighlight(const teliq::guid& messageId);
    void clearSearchHighlight();
    std::shared_ptr<NewMessageBanner> getNewMessageBanner();
    void markConversationRead(bool ignoreApplicationInFocus);
    std::string toString() const;

    // The manager's application focus; false once the manager is gone.
    bool applicationInFocus() const;

    teliq::handle<IConversationService> conversationService;
    std::weak_ptr<ConvContextManager> contextManager;
    teliq::guid conversationId;
    teliq::guid selfContactId;
    Ids allMessageIds;
    Utils::Range<unsigned long> inView;
    unsigned long initialViewSize;
    unsigned long blockSize;
    teliq::guid scrollAnchorId;
    int32_t scrollOffset = 0;
    teliq::guid searchHighlightId;
    std::shared_ptr<NewMessageBanner> newMessageBanner;

private:
    std::shared_ptr<model::Conversation> getConversation() const;
};

// The room's messages of those ids, in order; ids the room does not hold
// are left out.
ConvContext::Messages toMessages(
    const std::shared_ptr<model::Conversation>& conversation, const std::vector<teliq::guid>& ids);
std::vector<teliq::guid> toMessageIds(const ConvContext::Messages& messages);
