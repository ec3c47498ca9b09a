#include "core/conversation/view/MessageGrouper.h"

#include "core/conversation/view/MessageOrder.h"
#include "core/model/Contact.h"
#include "core/model/Message.h"
#include "core/runtime/RootLogger.h"

#include <ctime>
#include <set>
#include <unordered_map>

namespace {

constexpr int64_t kJoinGapMs = 60000;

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

bool isProvider(const model::Message& message)
{
    return message.sender && message.sender->getType() == model::Contact::PROVIDER;
}

teliq::guid senderId(const model::Message& message)
{
    return message.sender ? message.sender->getId() : teliq::guid();
}

bool joins(const model::Message& previous, const model::Message& current, const teliq::guid& bannerId)
{
    return !previous.hasContent() && !current.hasContent() && previous.messageType == model::NormalMessage
        && current.messageType == model::NormalMessage && !isProvider(previous) && !isProvider(current)
        && !(previous.publishedTime + kJoinGapMs < current.publishedTime) && senderId(previous) == senderId(current)
        && current.messageId != bannerId && sameLocalDay(previous.publishedTime, current.publishedTime);
}

} // namespace

MessageGrouper::MessageGrouper(
    const std::vector<std::shared_ptr<model::Message>>& messages, const teliq::guid& bannerId)
    : mMessages(::sort(messages))
    , mBannerId(bannerId)
{
}

std::vector<MessageGroup> MessageGrouper::getGroups(const std::vector<std::shared_ptr<model::Message>>& messages) const
{
    std::vector<MessageGroup> groups;
    const model::Message* previous = nullptr;
    for (const auto& message : messages) {
        if (!message) {
            continue;
        }
        if (groups.empty() || !previous || !joins(*previous, *message, mBannerId)) {
            MessageGroup group;
            group.groupId = message->messageId;
            if (!groups.empty()) {
                group.previousGroupId = groups.back().groupId;
                groups.back().nextGroupId = message->messageId;
                group.startsAtBanner = message->messageId == mBannerId;
            }
            groups.push_back(std::move(group));
        }
        groups.back().messages.push_back(message);
        previous = message.get();
    }
    return groups;
}

MessageGroup MessageGrouper::getGroup(const teliq::guid& groupId) const
{
    for (auto& group : getGroups(mMessages)) {
        if (group.groupId == groupId) {
            return group;
        }
    }
    return {};
}

std::vector<MessageGroup> MessageGrouper::addMessages(
    const std::vector<std::shared_ptr<model::Message>>& addedMessages) const
{
    const auto full = getGroups(mMessages);
    // Message id to the first full group holding it.
    std::unordered_map<teliq::guid, std::size_t> groupOf;
    groupOf.reserve(mMessages.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        for (const auto& message : full[i].messages) {
            groupOf.emplace(message->messageId, i);
        }
    }
    std::set<teliq::guid> addedIds;
    for (const auto& message : addedMessages) {
        if (message) {
            addedIds.insert(message->messageId);
        }
    }

    std::vector<MessageGroup> result;
    std::set<std::size_t> taken;
    for (const auto& added : getGroups(::sort(addedMessages))) {
        const teliq::guid firstId = added.messages.front()->messageId;
        const auto found = groupOf.find(firstId);
        if (found == groupOf.end()) {
            TELIQ_LOG(Error, "Cannot find group to add messages to.  First messageId " + firstId.toTeliqString());
            continue;
        }
        // Added messages of one full group can fall into several groups of
        // their own; the full group is returned once.
        if (!taken.insert(found->second).second) {
            continue;
        }
        MessageGroup group = full[found->second];
        group.isNewGroup = true;
        for (const auto& message : group.messages) {
            if (!addedIds.contains(message->messageId)) {
                group.isNewGroup = false;
                break;
            }
        }
        result.push_back(std::move(group));
    }

    if (!result.empty() && !result.back().nextGroupId.isNull()) {
        const auto next = groupOf.find(result.back().nextGroupId);
        if (next != groupOf.end() && full[next->second].startsAtBanner && !taken.contains(next->second)) {
            MessageGroup group = full[next->second];
            group.isNewGroup = false;
            result.push_back(std::move(group));
        }
    }
    return result;
}
