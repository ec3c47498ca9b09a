#include "core/conversation/view/MessageOrder.h"

#include "core/model/Conversation.h"
#include "core/model/Message.h"

#include <algorithm>

namespace {

// A strict weak order: present messages by (provisional, time), then the
// missing ones.
bool before(const model::Message* a, const model::Message* b)
{
    if (!a || !b) {
        return a && !b;
    }
    if (a->isStaged != b->isStaged) {
        return !a->isStaged;
    }
    return a->publishedTime < b->publishedTime;
}

} // namespace

std::vector<std::shared_ptr<model::Message>> sort(const std::vector<std::shared_ptr<model::Message>>& messages)
{
    auto sorted = messages;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return before(a.get(), b.get()); });
    return sorted;
}

std::vector<teliq::guid> sort(const std::shared_ptr<model::Conversation>& room, const std::vector<teliq::guid>& ids)
{
    std::vector<std::pair<teliq::guid, std::shared_ptr<model::Message>>> entries;
    entries.reserve(ids.size());
    for (const auto& id : ids) {
        entries.emplace_back(id, room ? room->getMessage(id) : nullptr);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (!a.second && !b.second) {
            return a.first < b.first;
        }
        return before(a.second.get(), b.second.get());
    });
    std::vector<teliq::guid> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) {
        sorted.push_back(entry.first);
    }
    return sorted;
}

std::string toString(const MessageGroup& group)
{
    if (group.messages.size() == 1) {
        return group.messages.front() ? group.messages.front()->messageId.toTeliqString() : std::string();
    }
    std::string out;
    for (const auto& message : group.messages) {
        if (message) {
            out += message->messageId.toTeliqString();
        }
        out += ",";
    }
    return out;
}

std::string toString(const std::vector<MessageGroup>& groups)
{
    if (groups.size() == 1) {
        return groups.front().groupId.toTeliqString() + ":[" + toString(groups.front()) + "]";
    }
    std::string out;
    for (const auto& group : groups) {
        out += group.groupId.toTeliqString() + ":[" + toString(group) + "],";
    }
    return out;
}

std::string toString(const std::vector<teliq::guid>& ids)
{
    std::string out;
    for (const auto& id : ids) {
        out += id.toTeliqString() + ",";
    }
    return out;
}
