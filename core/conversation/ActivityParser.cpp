// Incoming activities: the common keys, the verb table and the object rule of
// each verb. Posts, shares and updates are read in ActivityObjectParser.cpp.
#include "core/conversation/ConversationParser.h"

#include "core/conversation/JsonMembers_p.h"
#include "core/model/ContactAdapterParser.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <cpprest/json.h>
#include <string_view>

namespace transport {

using AdapterExtractUtilities::extract;
using AdapterExtractUtilities::extractTime;
using json::member;

namespace {

struct Verb {
    std::string_view text;
    ActivityType type;
};

// Verb texts are compared exactly (case-sensitive, whole text).
constexpr Verb kVerbs[] = {
    {"acknowledge", ActivityType::ACKNOWLEDGE},
    {"add", ActivityType::ADD},
    {"archive", ActivityType::ARCHIVE},
    {"assign", ActivityType::ASSIGN},
    {"assignModerator", ActivityType::ASSIGNMODERATOR},
    {"create", ActivityType::CREATE},
    {"delete", ActivityType::_DELETE},
    {"favorite", ActivityType::FAVORITE},
    {"hide", ActivityType::HIDE},
    {"leave", ActivityType::LEAVE},
    {"lock", ActivityType::LOCK},
    {"mute", ActivityType::MUTE},
    {"noops", ActivityType::NOOPS},
    {"post", ActivityType::POST},
    {"remove", ActivityType::REMOVE},
    {"schedule", ActivityType::SCHEDULE},
    {"share", ActivityType::SHARE},
    {"tag", ActivityType::TAG},
    {"tombstone", ActivityType::TOMBSTONE},
    {"unarchive", ActivityType::UNARCHIVE},
    {"unassign", ActivityType::UNASSIGN},
    {"unassignModerator", ActivityType::UNASSIGNMODERATOR},
    {"unfavorite", ActivityType::UNFAVORITE},
    {"unlock", ActivityType::UNLOCK},
    {"untag", ActivityType::UNTAG},
    {"unmute", ActivityType::UNMUTE},
    {"update", ActivityType::UPDATE},
    {"updateKey", ActivityType::UPDATE_KEY},
};

void parseVerb(const web::json::value& activity, AdapterActivity& adapterActivity)
{
    const auto* verb = member(activity, "verb");
    if (verb == nullptr || !verb->is_string()) {
        TELIQ_LOG(Warn, "Parsing an activity without any verb");
        adapterActivity.type = ActivityType::UNKNOWN;
        return;
    }
    const auto& text = verb->as_string();
    const auto found
        = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&text](const Verb& entry) { return entry.text == text; });
    if (found == std::end(kVerbs)) {
        TELIQ_LOG(Warn, "Parsing verb an activity with unknown verb: " + text);
        adapterActivity.type = ActivityType::UNKNOWN;
        return;
    }
    adapterActivity.type = found->type;
}

void parseVectorCounters(const web::json::value& counters, AdapterActivity& adapterActivity)
{
    const std::string source = json::text(counters, "sourceDC");
    if (counters.has_field("counters")) {
        // A "counters" value that is not an object is a structural error.
        const auto& object = counters.at("counters").as_object();
        std::vector<VectorClock::Value> entries;
        entries.reserve(object.size());
        for (const auto& [name, value] : object) {
            VectorClock::Value entry;
            entry.name = name;
            if (value.is_number() && value.as_number().is_uint64())
                entry.value = value.as_number().to_uint64();
            entries.push_back(std::move(entry));
        }
        std::sort(entries.begin(), entries.end(),
            [](const VectorClock::Value& a, const VectorClock::Value& b) { return a.name < b.name; });
        adapterActivity.vectorClock.sourceClockName = source;
        adapterActivity.vectorClock.counters = std::move(entries);
        return;
    }
    const auto* gap = member(counters, "gapCounters");
    if (gap == nullptr)
        return;
    uint64_t start = 0;
    uint64_t end = 0;
    extract(*gap, "start", start);
    extract(*gap, "end", end);
    std::vector<VectorClock::Value> entries;
    if (start <= end) {
        // The server's range is not trusted to be small: expanding a huge one
        // would exhaust memory.
        if (end - start >= ConversationParser::kMaxGapCounters) {
            TELIQ_LOG(Warn,
                "Dropping gapCounters range of activity " + adapterActivity.activityId.toTeliqString() + ": "
                    + std::to_string(start) + " to " + std::to_string(end));
            return;
        }
        entries.reserve(end - start + 1);
        for (uint64_t counter = start;; ++counter) {
            entries.push_back(VectorClock::Value{source, counter});
            if (counter == end)
                break;
        }
    }
    adapterActivity.vectorClock.sourceClockName = source;
    adapterActivity.vectorClock.counters = std::move(entries);
}

void parseHeaders(const web::json::value& headers, AdapterActivity& adapterActivity)
{
    if (headers.is_null())
        return;
    // Headers that are neither null nor an object are a structural error.
    if (headers.as_object().empty())
        return;
    auto& room = adapterActivity.conversation;
    extractTime(headers, "data.activity.target.lastReadableActivityDate", room.lastReadableActivityDate);
    extractTime(headers, "data.activity.target.lastSeenActivityDate", room.lastSeenActivityDate);
    extractTime(headers, "data.activity.target.lastRelevantActivityDate", room.lastImportantActivityTime);
    extractTime(headers, "data.activity.target.lastRelevantActivityTtl", room.lastImportantActivityTtl);
}

void badType(const std::string& text, const web::json::value& object)
{
    TELIQ_LOG(Warn, text + json::text(object, "objectType"));
}

enum class Outcome { Accepted, Demoted };

// The object of the verbs that carry a person.
Outcome participantObject(const web::json::value* object, AdapterActivity& a, const char* noObjectText)
{
    if (object == nullptr)
        return Outcome::Accepted;
    if (!extract(*object, a.objectType)) {
        TELIQ_LOG(Warn, noObjectText);
        return Outcome::Demoted;
    }
    if (a.objectType == PERSON) {
        ContactAdapterParser::parseParticipant(*object, a.participant);
        return Outcome::Accepted;
    }
    return Outcome::Demoted;
}

// Favourite, lock: a room with an id.
Outcome roomIdObject(const web::json::value* object, AdapterActivity& a, const char* badTypeText, bool teamToo)
{
    if (object == nullptr)
        return Outcome::Demoted;
    extract(*object, a.objectType);
    if (a.objectType == CONVERSATION || (teamToo && a.objectType == TEAM)) {
        extract(*object, "id", a.objectId);
        return a.objectId.isNull() ? Outcome::Demoted : Outcome::Accepted;
    }
    badType(badTypeText, *object);
    return Outcome::Demoted;
}

Outcome readObject(const web::json::value& activity, AdapterActivity& a)
{
    const auto* object = member(activity, "object");
    switch (a.type) {
    case ActivityType::UNKNOWN:
        return Outcome::Demoted;
    case ActivityType::POST:
    case ActivityType::SHARE:
        if (object == nullptr)
            return Outcome::Demoted;
        return ConversationParser::parsePostOrShare(activity, a) ? Outcome::Accepted : Outcome::Demoted;
    case ActivityType::CREATE:
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        ConversationParser::parseSingleConversation(*object, a.conversation);
        return Outcome::Accepted;
    case ActivityType::ACKNOWLEDGE:
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        if (a.objectType != ACTIVITY) {
            badType("Parsed Acknowledge with bad activity type", *object);
            return Outcome::Demoted;
        }
        extract(*object, "id", a.objectId);
        return Outcome::Accepted;
    case ActivityType::LEAVE:
    case ActivityType::ASSIGNMODERATOR:
    case ActivityType::UNASSIGNMODERATOR: {
        const auto outcome = participantObject(object, a, "no object in participant activity");
        if (object != nullptr && a.objectType != NONE && a.objectType != PERSON)
            TELIQ_LOG(Warn, "wrong objectType in participant activity: " + objectTypeToString(a.objectType));
        return outcome;
    }
    case ActivityType::ADD:
        if (object == nullptr)
            return Outcome::Accepted;
        if (!extract(*object, a.objectType)) {
            TELIQ_LOG(Warn, "no object in ADD activity");
            return Outcome::Demoted;
        }
        if (a.objectType == CONVERSATION) {
            extract(*object, "displayName", a.displayName);
            extract(*object, "encryptionKeyUrl", a.encryptionUrlForActivity);
            extract(*object, "id", a.objectId);
            return Outcome::Accepted;
        }
        if (a.objectType == PERSON) {
            ContactAdapterParser::parseParticipant(*object, a.participant);
            return Outcome::Accepted;
        }
        TELIQ_LOG(Warn, "wrong objectType in ADD: " + objectTypeToString(a.objectType));
        return Outcome::Demoted;
    case ActivityType::UPDATE:
        return ConversationParser::parseUpdateActivity(activity, a) ? Outcome::Accepted : Outcome::Demoted;
    case ActivityType::REMOVE:
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        extract(*object, "id", a.objectId);
        if (const auto* target = member(activity, "target"))
            extract(*target, "id", a.conversationId);
        return Outcome::Accepted;
    case ActivityType::TOMBSTONE:
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        if (const auto* actor = member(*object, "actor"))
            ContactAdapterParser::parseParticipant(*actor, a.participant);
        return Outcome::Accepted;
    case ActivityType::MUTE:
    case ActivityType::UNMUTE:
        if (object == nullptr)
            return Outcome::Accepted;
        extract(*object, a.objectType);
        if (a.objectType != CONVERSATION) {
            badType("Parsed mute or unmute with bad activity type", *object);
            return Outcome::Demoted;
        }
        extract(*object, "id", a.conversationId);
        return Outcome::Accepted;
    case ActivityType::UPDATE_KEY: {
        const auto* target = member(activity, "target");
        if (object == nullptr || target == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        if (a.objectType != CONVERSATION) {
            TELIQ_ASSERT(a.objectType == ObjectType::CONVERSATION);
            return Outcome::Demoted;
        }
        extract(*object, "defaultActivityEncryptionKeyUrl", a.encryptionUrlForActivity);
        extract(*object, "kmsResourceObjectUrl", a.kmsResourceObjectUrl);
        ConversationParser::parseSingleConversation(*object, a.conversation);
        return extract(*target, "id", a.conversationId) ? Outcome::Accepted : Outcome::Demoted;
    }
    case ActivityType::FAVORITE:
    case ActivityType::UNFAVORITE:
        return roomIdObject(object, a, "Parsed favorite / unfavorite with bad activity type", false);
    case ActivityType::LOCK:
    case ActivityType::UNLOCK:
        return roomIdObject(object, a, "Parsed lock activity with bad activity type", false);
    case ActivityType::ARCHIVE:
    case ActivityType::UNARCHIVE:
        return roomIdObject(object, a, "Parsed archive activity with bad activity type", true);
    case ActivityType::HIDE:
        if (object == nullptr)
            return Outcome::Accepted;
        if (!extract(*object, a.objectType)) {
            TELIQ_LOG(Warn, "no object in HIDE activity");
            return Outcome::Demoted;
        }
        if (a.objectType == CONVERSATION) {
            ConversationParser::parseSingleConversation(*object, a.conversation);
            return Outcome::Accepted;
        }
        TELIQ_LOG(Warn, "wrong objectType in HIDE: " + objectTypeToString(a.objectType));
        return Outcome::Demoted;
    case ActivityType::SCHEDULE:
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        ConversationParser::parseScheduledEvent(*object, a.scheduledEvent, a.published, false);
        return Outcome::Accepted;
    case ActivityType::TAG:
    case ActivityType::UNTAG:
        if (object == nullptr)
            return Outcome::Accepted;
        extract(*object, a.objectType);
        if (a.objectType != CONVERSATION) {
            badType("Parsed tag or untag with bad activity type", *object);
            return Outcome::Demoted;
        }
        extract(*object, "id", a.conversationId);
        extract(*object, "tags", a.tags);
        return Outcome::Accepted;
    case ActivityType::ASSIGN:
    case ActivityType::UNASSIGN:
        return ConversationParser::parseAssignActivity(activity, a) ? Outcome::Accepted : Outcome::Demoted;
    case ActivityType::NOOPS:
        return Outcome::Accepted;
    case ActivityType::_DELETE: {
        if (object == nullptr)
            return Outcome::Demoted;
        extract(*object, a.objectType);
        const std::string verb = json::text(*object, "verb");
        if (a.objectType == ACTIVITY && verb == "tombstone") {
            extract(*object, "id", a.objectId);
            return Outcome::Accepted;
        }
        if (a.objectType == EVENT) {
            extract(*object, "id", a.objectId);
            ConversationParser::parseScheduledEvent(*object, a.scheduledEvent, a.published, true);
            return Outcome::Accepted;
        }
        TELIQ_LOG(Warn, "Parsed Remove with bad activity or verb type.");
        return Outcome::Demoted;
    }
    }
    return Outcome::Demoted;
}

} // namespace

bool ConversationParser::convertActivityItem(
    const web::json::value& activity, AdapterActivity& adapterActivity, const web::json::value& headers)
{
    if (const auto* actor = member(activity, "actor"))
        ContactAdapterParser::parseParticipant(*actor, adapterActivity.actor);
    else
        TELIQ_LOG(Warn, "An activity doesn't have actor");
    if (const auto* provider = member(activity, "provider"))
        ContactAdapterParser::parseParticipant(*provider, adapterActivity.provider);

    const auto* published = member(activity, "published");
    if (published == nullptr || !published->is_string()) {
        TELIQ_LOG(Warn, "An activity doesn't have published time");
        return false;
    }
    adapterActivity.published = TimeUtils::toUnixEpoch(published->as_string());

    // The id is read before the counters so that a dropped range names its activity.
    extract(activity, "id", adapterActivity.activityId);
    if (const auto* counters = member(activity, "vectorCounters"))
        parseVectorCounters(*counters, adapterActivity);

    if (const auto* target = member(activity, "target")) {
        extract(*target, "id", adapterActivity.conversationId);
        extract(*target, adapterActivity.targetObjectType);
        extractTime(*target, "lastRelevantActivityDate", adapterActivity.conversation.lastImportantActivityTime);
        extractTime(*target, "lastRelevantActivityTtl", adapterActivity.conversation.lastImportantActivityTtl);
    }
    parseHeaders(headers, adapterActivity);

    extract(activity, "encryptionKeyUrl", adapterActivity.encryptionUrlForActivity);
    extract(activity, "clientTempId", adapterActivity.temporaryId);

    parseVerb(activity, adapterActivity);
    if (readObject(activity, adapterActivity) == Outcome::Demoted) {
        adapterActivity.type = ActivityType::UNKNOWN;
        TELIQ_ASSERT(!adapterActivity.activityId.isNull());
    }
    return true;
}

} // namespace transport
