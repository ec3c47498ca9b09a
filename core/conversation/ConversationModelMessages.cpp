// Messages in the model's rooms: adding batches, the rooms' history records
// (intervals, missing counter ranges, last floating message) and the
// clone-and-update of held messages.
#include "core/conversation/ConversationModel.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/IntervalUtils.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <charconv>

namespace model {

namespace {

// {"Action":"Add","Id":"<guid>","Time":<ms>}, written into a buffer on the
// stack and appended once.
void appendMessageRecord(std::string& text, const char* action, const Message& message)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char record[128];
    char* out = record;
    auto put = [&out](const char* part) {
        while (*part)
            *out++ = *part++;
    };
    if (text.back() != '[')
        *out++ = ',';
    put("{\"Action\":\"");
    put(action);
    put("\",\"Id\":\"");
    const auto& bytes = message.messageId.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = kHex[bytes[i] >> 4];
        *out++ = kHex[bytes[i] & 0xf];
    }
    put("\",\"Time\":");
    out = std::to_chars(out, record + sizeof record - 1, message.publishedTime).ptr;
    *out++ = '}';
    text.append(record, out);
}

std::shared_ptr<StructuredLog::Array> intervalsRecord(const std::vector<Interval>& intervals, bool withClocks)
{
    auto array = StructuredLog::createArray();
    for (const auto& interval : intervals) {
        auto entry = StructuredLog::createArray();
        entry->add(std::make_shared<StructuredLog::TimeT>(interval.start));
        entry->add(std::make_shared<StructuredLog::TimeT>(interval.end));
        if (withClocks) {
            entry->add(std::make_shared<StructuredLog::String>(interval.startClock.toString()));
            entry->add(std::make_shared<StructuredLog::String>(interval.endClock.toString()));
        }
        array->add(entry);
    }
    return array;
}

bool isAnnotatedDocument(const Message& message)
{
    if (!message.sharedContents)
        return false;
    for (const auto& content : *message.sharedContents) {
        for (const auto& action : content.actions) {
            if (action.mimeKind == SharedContentAction::AnnotatedImage)
                return true;
        }
    }
    return false;
}

// Whether the message stands for real activity of the room.
bool isFloating(const Message& message, const teliq::guid& selfContactId)
{
    switch (message.messageType) {
    case ParticipantRemovedMessage:
    case ConversationTitleUpdatedMessage:
    case TeamRoomCreated:
    case TombStone:
    case RoomAvatarUpdated:
    case UnknownMessage:
        return false;
    case ParticipantAddedMessage: {
        // The user joining counts; others joining do not.
        const auto contact = std::dynamic_pointer_cast<Contact>(message.object);
        if (!contact || contact->getId() != selfContactId)
            return false;
        break;
    }
    case EventUpdated: {
        const auto text = MessageUtils::TokenizedMessageTextPrivate(message.text).text();
        if (text.empty() || text[0] != '1')
            return false;
        break;
    }
    default:
        break;
    }
    return !isAnnotatedDocument(message);
}

} // namespace

std::shared_ptr<IDataWarehouse> ConversationModel::liveStore() const
{
    return std::weak_ptr<IDataWarehouse>(mDataWarehouse).lock();
}

teliq::guid ConversationModel::selfContactId()
{
    return mContactService.get_shared()->getSelfContactId();
}

IConversationModel::Messages ConversationModel::addMessagesToConversation(const ConversationPtr& conversation,
    const Messages& messages, bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks,
    bool startOfRoom)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return {};
    }
    const auto conversationId = conversation->getConversationId();
    {
        std::vector<Interval> intervals;
        std::vector<Interval> inMemory;
        {
            std::lock_guard<std::mutex> lock(conversation->mLock);
            intervals = conversation->mContinuousIntervals;
            inMemory = conversation->mInMemoryIntervals;
        }
        const StructuredLog::LogEntry entry("Adding messages to conversation",
            {
                StructuredLog::KeyValue("conversationId", conversationId),
                StructuredLog::KeyValue("numberOfMessages", std::make_shared<StructuredLog::SizeT>(messages.size())),
                StructuredLog::KeyValue("latestMessages", latestMessages),
                StructuredLog::KeyValue("persist", persist),
                StructuredLog::KeyValue("intervals", intervalsRecord(intervals, true)),
                StructuredLog::KeyValue("inMemoryIntervals", intervalsRecord(inMemory, false)),
            });
        TELIQ_LOG(Debug, entry.toString());
    }

    auto added = addMessagesToConversationInMemory(conversation, messages, false, true);
    if (!added.empty() && persist && liveStore())
        persistMessages({{conversationId, added}});
    updateConversationVectorClock(conversation, messages, latestMessages, persist, clocks, unusedClocks, startOfRoom);
    if (!added.empty())
        markChanged(conversation);
    return added;
}

IConversationModel::Messages ConversationModel::addMessagesToConversationInMemory(
    const ConversationPtr& conversation, const Messages& messages, bool replace, bool lock)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return {};
    }
    Messages result;
    if (messages.empty())
        return result;
    result.reserve(messages.size());

    std::unique_lock<std::mutex> guard(conversation->mLock, std::defer_lock);
    if (lock)
        guard.lock();
    // The record {"id":"Add Messages to Conversation","ConversationId":...,
    // "Msgs":[...]} is written as one text: it is made for every batch the
    // model takes in, one entry per message. The room's lock may be held, so
    // its id is read directly.
    std::string records = "{\"id\":\"Add Messages to Conversation\",\"ConversationId\":\""
        + conversation->mConversationId.toTeliqString() + "\",\"Msgs\":[";
    records.reserve(records.size() + 2 + messages.size() * 80);
    for (const auto& message : messages) {
        if (!message || message->messageType == Empty)
            continue;
        if (conversation->insertMessageLocked(message)) {
            TELIQ_ASSERT(message->publishedTime > 0);
            appendMessageRecord(records, "Add", *message);
            result.push_back(message);
            continue;
        }
        if (!replace) {
            appendMessageRecord(records, "Dup", *message);
            continue;
        }
        appendMessageRecord(records, "Mod", *message);
        const auto held = conversation->findMessageLocked(message->messageId);
        TELIQ_ASSERT(message != held);
        TELIQ_ASSERT(held->publishedTime == message->publishedTime);
        conversation->replaceMessageLocked(message->messageId, message);
    }
    records += "]}";
    if (guard.owns_lock())
        guard.unlock();
    TELIQ_LOG(Debug, records);
    return result;
}

void ConversationModel::updateConversationVectorClock(const ConversationPtr& conversation, const Messages& messages,
    bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks, bool startOfRoom)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    // Asked before the room's lock is taken: no lock is held while another
    // service runs.
    const bool vectorClocks
        = mCoreFramework.get_shared()->getConversationService().get_shared()->isVectorClocksEnabled();
    const auto self = selfContactId();

    bool changed = false;
    bool floatingChanged = false;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        const auto idText = conversation->mConversationId.toTeliqString();
        IntervalUtils::IntervalDetails details{
            conversation->mContinuousIntervals, conversation->mInMemoryIntervals, conversation->mMissingClocks};
        auto updated
            = IntervalUtils::updateIntervals(details, messages, latestMessages, clocks, unusedClocks, startOfRoom);
        if (updated.intervals != conversation->mContinuousIntervals) {
            lines.push_back("Intervals changed: ConversationId: " + idText
                + " Intervals:" + IntervalUtils::toString(updated.intervals));
            conversation->mContinuousIntervals = std::move(updated.intervals);
            changed = true;
        }
        if (updated.inMemoryIntervals != conversation->mInMemoryIntervals) {
            lines.push_back("InMemoryIntervals changed: ConversationId: " + idText
                + " Intervals:" + IntervalUtils::toString(updated.inMemoryIntervals));
            conversation->mInMemoryIntervals = std::move(updated.inMemoryIntervals);
            changed = true;
        }
        if (vectorClocks && updated.missingClocks != conversation->mMissingClocks) {
            std::string line = "MissingMessages Changed: ConversationId: " + idText + " MissingClocks:";
            for (size_t i = 0; i < updated.missingClocks.size(); ++i)
                line += (i ? ", " : "") + updated.missingClocks[i].toString();
            lines.push_back(std::move(line));
            conversation->mMissingClocks = std::move(updated.missingClocks);
            changed = true;
        }
        floatingChanged = updateLastFloatingMessageLocked(*conversation, self);
    }
    for (const auto& line : lines)
        TELIQ_LOG(Debug, line);

    if ((changed || floatingChanged) && persist)
        updateConversationsProperties({conversation});

    const auto missing = conversation->getMissingClocks();
    if (!missing.empty()) {
        auto ranges = StructuredLog::createArray();
        for (const auto& range : missing)
            ranges->add(std::make_shared<StructuredLog::String>(range.toString()));
        const StructuredLog::LogEntry entry("Missing Messages",
            {
                StructuredLog::KeyValue("ConversationId", conversation->getConversationId()),
                StructuredLog::KeyValue("VC", ranges),
            });
        TELIQ_LOG(Debug, entry.toString());
    }
}

bool ConversationModel::updateLastFloatingMessageLocked(Conversation& conversation, const teliq::guid& selfContactId)
{
    for (auto it = conversation.mMessages.rbegin(); it != conversation.mMessages.rend(); ++it) {
        const auto& message = it->second;
        if (!isFloating(*message, selfContactId))
            continue;
        const auto& previous = conversation.mFloatsToTopMessage;
        const bool changed = !previous || previous->messageId != message->messageId;
        conversation.mFloatsToTopMessage = message;
        return changed;
    }
    return false;
}

std::vector<std::shared_ptr<Message>> ConversationModel::cloneAndUpdateMessages(
    const std::shared_ptr<Conversation>& conversation, const std::vector<std::shared_ptr<Message>>& messages,
    const MessageUpdate& update)
{
    if (messages.empty())
        return {};
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return {};
    }
    const auto self = selfContactId();

    Messages result;
    result.reserve(messages.size());
    MessagesByRoom writes;
    bool floatingChanged = false;
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        // Every copy is made and updated before the room changes, so an
        // updater that throws leaves the room as it was.
        std::vector<std::pair<MessagePtr, MessagePtr>> copies;
        copies.reserve(messages.size());
        for (const auto& message : messages) {
            if (!message) {
                TELIQ_ASSERT(message != nullptr);
                continue;
            }
            auto copy = std::make_shared<Message>(*message);
            update(copy);
            copies.emplace_back(message, std::move(copy));
        }
        for (const auto& [message, copy] : copies) {
            if (copy->messageId == message->messageId) {
                result.push_back(copy);
                continue;
            }
            if (!conversation->findMessageLocked(message->messageId)) {
                TELIQ_LOG(Warn, "Trying to update an message ID, but the old ID was not found.");
                TELIQ_ASSERT(false);
                continue;
            }
            TELIQ_LOG(Debug,
                "Updating message and changings it's ID from " + message->messageId.toTeliqString() + " to "
                    + copy->messageId.toTeliqString());
            // The message now answers to its new id only.
            conversation->replaceMessageLocked(message->messageId, copy);
            writes.push_back({conversation->mConversationId, {copy}});
        }
        if (!result.empty()) {
            addMessagesToConversationInMemory(conversation, result, true, false);
            writes.push_back({conversation->mConversationId, result});
        }
        floatingChanged = updateLastFloatingMessageLocked(*conversation, self);
    }
    for (const auto& batch : writes)
        persistMessages({batch});
    if (floatingChanged)
        updateConversationsProperties({conversation});
    markChanged(conversation);
    return result;
}

void ConversationModel::addOrUpdateScheduledEventToConversation(
    const ConversationPtr& conversation, const std::shared_ptr<ScheduledEvent>& event)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(conversation->mLock);
    if (!event) {
        TELIQ_ASSERT(event);
        return;
    }
    conversation->mScheduledEvents[event->eventId] = event;
}

void ConversationModel::persistMessages(const MessagesByRoom& batches)
{
    mDataWarehouse.get_shared()->storeMessagesAsync(batches);
}

} // namespace model
