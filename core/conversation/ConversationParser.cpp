// Rooms, room avatars and scheduled events.
#include "core/conversation/ConversationParser.h"

#include "core/conversation/JsonMembers_p.h"
#include "core/model/ContactAdapterParser.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <cmath>
#include <cpprest/json.h>

namespace transport {

using AdapterExtractUtilities::extract;
using AdapterExtractUtilities::extractTime;
using json::member;
using json::readBool;

namespace {

// The room avatar's file list: the last file item wins; the index is that of the last item.
void parseAssign(const web::json::value& value, AdapterUploadRoomAvatar& avatar)
{
    const auto* files = member(value, "files");
    if (files == nullptr)
        return;
    const auto* items = member(*files, "items");
    if (items == nullptr || !items->is_array())
        return;
    size_t index = 0;
    for (const auto& item : items->as_array()) {
        avatar.itemIndex = std::to_string(index);
        if (json::text(item, "objectType") == "file") {
            extract(item, "displayName", avatar.displayName);
            extract(item, "mimeType", avatar.mimeType);
            extract(item, "url", avatar.url);
            extract(item, "fileSize", avatar.fileSize);
            extract(item, "scr", avatar.scr);
        }
        ++index;
    }
}

struct TagRule {
    const char* tag;
    bool AdapterConversation::*flag;
    int32_t AdapterConversation::*setting;
    int32_t value;
};

const TagRule kTagRules[] = {
    {"MUTED", &AdapterConversation::muted, nullptr, 0},
    {"HIDDEN", &AdapterConversation::hidden, nullptr, 0},
    {"ONE_ON_ONE", &AdapterConversation::one_to_one, nullptr, 0},
    {"FAVORITE", &AdapterConversation::favorite, nullptr, 0},
    {"LOCKED", &AdapterConversation::locked, nullptr, 0},
    {"TEAM", &AdapterConversation::teamRoom, nullptr, 0},
    {"JOINED", &AdapterConversation::joined, nullptr, 0},
    {"ARCHIVED", &AdapterConversation::archived, nullptr, 0},
    {"MODERATOR", &AdapterConversation::moderator, nullptr, 0},
    {"MESSAGE_NOTIFICATIONS_ON", nullptr, &AdapterConversation::messageNotifications, 1},
    {"MESSAGE_NOTIFICATIONS_OFF", nullptr, &AdapterConversation::messageNotifications, 0},
    {"MENTION_NOTIFICATIONS_ON", nullptr, &AdapterConversation::mentionNotifications, 1},
    {"MENTION_NOTIFICATIONS_OFF", nullptr, &AdapterConversation::mentionNotifications, 0},
};

void applyTags(const web::json::value& tags, AdapterConversation& conversation)
{
    for (const auto& tag : tags.as_array()) {
        if (!tag.is_string())
            continue;
        const auto& name = tag.as_string();
        for (const auto& rule : kTagRules) {
            if (name != rule.tag)
                continue;
            if (rule.flag != nullptr)
                conversation.*rule.flag = true;
            else
                conversation.*rule.setting = rule.value;
            break;
        }
    }
}

void parsePolicies(const web::json::value& policies, AdapterConversation& conversation)
{
    std::vector<AdapterOrganizationPolicy> parsed;
    const auto* items = member(policies, "items");
    if (items != nullptr && items->is_array()) {
        for (const auto& item : items->as_array()) {
            AdapterOrganizationPolicy policy;
            extract(item, "id", policy.id);
            extract(item, "displayName", policy.displayName);
            extract(item, "retentionUrl", policy.retentionUrl);
            extract(item, "role", policy.role);
            if (const auto* access = member(item, "access")) {
                extract(*access, "delete", policy.accessDelete);
                extract(*access, "read", policy.accessRead);
            }
            parsed.push_back(std::move(policy));
        }
    }
    conversation.organizationPolicies = std::move(parsed);
}

} // namespace

void ConversationParser::parseConversations(
    const web::json::value& value, std::vector<AdapterConversation>& conversations)
{
    const auto* items = member(value, "items");
    if (items == nullptr || !items->is_array())
        return;
    const auto& array = items->as_array();
    conversations.reserve(conversations.size() + array.size());
    // Records are filled in place: they are large, and moving each costs as much as reading it.
    for (const auto& item : array)
        parseSingleConversation(item, conversations.emplace_back());
}

void ConversationParser::parseSingleConversation(const web::json::value& value, AdapterConversation& conversation)
{
    TELIQ_ASSERT(value.has_field("objectType"));
    TELIQ_ASSERT(value.at("objectType").as_string() == "conversation");

    extract(value, "displayName", conversation.displayName);
    extract(value, "id", conversation.conversationId);
    extract(value, "vantorUrl", conversation.vantorUrl);
    extract(value, "defaultActivityEncryptionKeyUrl", conversation.defaultActivityEncryptionKeyUrl);
    extract(value, "encryptionKeyUrl", conversation.encryptionKeyForDisplayName);
    extract(value, "aclUrl", conversation.aclUrl);
    extract(value, "kmsResourceObjectUrl", conversation.kmsResourceObjectUrl);
    extract(value, "kmsMessage", conversation.kmsMessage);
    readBool(value, "archived", conversation.archived);
    readBool(value, "isTeamGuestMember", conversation.teamGuestMember);

    if (const auto* policies = member(value, "organizationPolicies"))
        parsePolicies(*policies, conversation);

    if (const auto* avatarJson = member(value, "avatar")) {
        AdapterUploadRoomAvatar avatar;
        parseAssign(*avatarJson, avatar);
        conversation.avatarUrl = avatar.url;
        conversation.avatarScr = avatar.scr;
        extract(value, "avatarEncryptionKeyUrl", conversation.avatarEncryptionKeyUrl);
    }

    if (const auto* relevant = member(value, "lastRelevantActivityDate");
        relevant != nullptr && relevant->is_string()) {
        conversation.lastImportantActivityTime = TimeUtils::toUnixEpoch(relevant->as_string());
        if (const auto* ttl = member(value, "lastRelevantActivityTtl"); ttl != nullptr && ttl->is_number()) {
            const double seconds = std::trunc(ttl->as_double());
            conversation.lastImportantActivityTtl = static_cast<int64_t>(seconds) * 1000;
        }
    }

    extractTime(value, "lastReadableActivityDate", conversation.lastReadableActivityDate);
    extractTime(value, "lastSeenActivityDate", conversation.lastSeenActivityDate);
    extractTime(value, "published", conversation.published);

    const auto* team = member(value, "team");
    if (team != nullptr)
        extract(*team, "generalConversationUuid", conversation.teamGeneralConversationId);

    if (const auto* tags = member(value, "tags"); tags != nullptr && tags->is_array())
        applyTags(*tags, conversation);

    if (team != nullptr) {
        TELIQ_ASSERT(team->has_field("objectType"));
        TELIQ_ASSERT(team->at("objectType").as_string() == "team");
        extract(*team, "generalConversationUuid", conversation.team.generalConversationId);
        extract(*team, "id", conversation.team.id);
        extract(*team, "teamColor", conversation.team.teamColor);
        readBool(*team, "archived", conversation.team.archived);
    }

    if (const auto* activities = member(value, "activities")) {
        const auto* items = member(*activities, "items");
        if (items != nullptr && items->is_array()) {
            const auto& array = items->as_array();
            conversation.activities.reserve(conversation.activities.size() + array.size());
            const web::json::value noHeaders;
            for (const auto& item : array) {
                if (!convertActivityItem(item, conversation.activities.emplace_back(), noHeaders)) {
                    conversation.activities.pop_back();
                    TELIQ_ASSERT_MSG(false, "Could not convert activity when parsing a single conversation");
                }
            }
        }
    }

    ContactAdapterParser::parseParticipants(value, conversation.participants);
}

void ConversationParser::parseScheduledEvent(
    const web::json::value& value, AdapterScheduledEvent& event, int64_t published, bool deleted)
{
    TELIQ_ASSERT(value.has_field("objectType"));
    TELIQ_ASSERT(value.at("objectType").as_string() == "event");
    extract(value, "id", event.id);
    extract(value, "displayName", event.displayName);
    event.startTime = TimeUtils::toUnixEpoch(value.at("startTime").as_string());
    event.endTime = TimeUtils::toUnixEpoch(value.at("endTime").as_string());
    readBool(value, "isRecurring", event.isRecurring);
    extract(value, "location", event.location);
    if (const auto* organizer = member(value, "organizer"))
        ContactAdapterParser::parseParticipant(*organizer, event.organizer);
    readBool(value, "agendaChanged", event.agendaChanged);
    readBool(value, "attendeesChanged", event.attendeesChanged);
    readBool(value, "locationChanged", event.locationChanged);
    readBool(value, "recurrenceChanged", event.recurrenceChanged);
    readBool(value, "recurringFreqChanged", event.recurringFreqChanged);
    readBool(value, "subjectChanged", event.subjectChanged);
    readBool(value, "timeChanged", event.timeChanged);
    event.published = published;
    event.deleted = deleted;
}

bool ConversationParser::parseAssignActivity(const web::json::value& activity, AdapterActivity& adapterActivity)
{
    const auto* object = member(activity, "object");
    if (object == nullptr)
        return false;
    extract(*object, adapterActivity.objectType);
    extract(*object, "displayName", adapterActivity.displayName);
    extract(*object, "content", adapterActivity.content);
    parseAssign(*object, adapterActivity.roomAvatar);
    return true;
}

std::string objectTypeToString(ObjectType type)
{
    switch (type) {
    case CONVERSATION:
        return "conversation";
    case PERSON:
        return "person";
    case CONTENT:
        return "content";
    case COMMENT:
        return "comment";
    case EVENT:
        return "event";
    default:
        return "none";
    }
}

} // namespace transport
