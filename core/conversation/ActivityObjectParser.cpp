// The objects of post, share and update activities: message texts, mentions,
// shared files with their previews and actions, room and team texts, call
// summaries, scheduled meetings and team-room status.
#include "core/conversation/ConversationParser.h"

#include "core/conversation/JsonMembers_p.h"
#include "core/model/ContactAdapterParser.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RootLogger.h"

#include <cpprest/base_uri.h>
#include <cpprest/json.h>

namespace transport {

using AdapterExtractUtilities::extract;
using json::member;

namespace {

const std::string kWhiteboardMime = "application/x-norvane-teliq-whiteboard";
const std::string kAnnotatedMime = "application/x-norvane-teliq-annotated";

void parseMentions(const web::json::value& object, AdapterActivity& a)
{
    const auto* mentions = member(object, "mentions");
    if (mentions == nullptr)
        return;
    const auto* items = member(*mentions, "items");
    if (items == nullptr || !items->is_array())
        return;
    const auto& array = items->as_array();
    a.mentions.reserve(a.mentions.size() + array.size());
    for (const auto& item : array) {
        ObjectType type = NONE;
        extract(item, type);
        if (type != PERSON) {
            TELIQ_LOG(Error, "Unexpected objectType (" + objectTypeToString(type) + ") in Mention.  Expected (person)");
            continue;
        }
        AdapterParticipant participant;
        ContactAdapterParser::parseParticipant(item, participant);
        a.mentions.push_back(std::move(participant));
    }
}

// The content id is the one path segment between "contents" and "versions".
bool contentIdFromUrl(const std::string& url, teliq::guid& contentId)
{
    const web::uri uri(url);
    const std::string& path = uri.path();
    if (path.empty() || path == "/")
        return false;
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    size_t contents = segments.size();
    size_t versions = segments.size();
    for (size_t i = 0; i < segments.size(); ++i) {
        if (contents == segments.size() && segments[i] == "contents")
            contents = i;
        if (versions == segments.size() && segments[i] == "versions")
            versions = i;
    }
    // "versions" before "contents" (or absent) never matches.
    if (contents == segments.size() || versions == segments.size() || versions != contents + 2)
        return false;
    contentId = teliq::guid(segments[contents + 1]);
    return true;
}

void parsePreviews(const web::json::value& item, AdapterSharedContent& content)
{
    const auto* collection = member(item, "transcodedCollection");
    if (collection == nullptr)
        return;
    const auto* items = member(*collection, "items");
    if (items == nullptr || !items->is_array() || items->as_array().size() == 0)
        return;
    const auto* files = member(*items->as_array().begin(), "files");
    if (files == nullptr)
        return;
    const auto* pages = member(*files, "items");
    if (pages == nullptr || !pages->is_array())
        return;
    content.transcodedItems.reserve(pages->as_array().size());
    for (const auto& page : pages->as_array()) {
        if (json::text(page, "objectType") != "file" || json::text(page, "mimeType") != "image/png")
            continue;
        AdapterTranscodedItem preview;
        extract(page, "displayName", preview.displayName);
        extract(page, "mimeType", preview.mimeType);
        extract(page, "url", preview.url);
        extract(page, "fileSize", preview.fileSize);
        extract(page, "scr", preview.scr);
        content.transcodedItems.push_back(std::move(preview));
    }
}

void parseFile(const web::json::value& item, AdapterActivity& a)
{
    if (json::text(item, "objectType") != "file")
        return;
    AdapterSharedContent content;
    if (!extract(item, "url", content.url))
        return;
    if (!contentIdFromUrl(content.url, content.contentId))
        return;
    if (!extract(item, "scr", content.scr))
        return;
    extract(item, "displayName", content.displayName);
    extract(item, "mimeType", content.mimeType);
    extract(item, "fileSize", content.fileSize);
    if (const auto* image = member(item, "image")) {
        extract(*image, "url", content.thumbnailUrl);
        extract(*image, "scr", content.thumbnailScr);
        extract(*image, "width", content.thumbnailWidth);
        extract(*image, "height", content.thumbnailHeight);
    }
    content.contentKind = content.mimeType.find("image") != std::string::npos ? 2 : 1;
    parsePreviews(item, content);
    if (const auto* actions = member(item, "actions"); actions != nullptr && actions->is_array()) {
        for (const auto& entry : actions->as_array()) {
            AdapterSharedContentAction action;
            extract(entry, "type", action.type);
            extract(entry, "mimeType", action.mimeType);
            extract(entry, "url", action.url);
            if (action.type == "edit" && (action.mimeType == kWhiteboardMime || action.mimeType == kAnnotatedMime)) {
                content.actions.push_back(std::move(action));
                content.contentKind = 4;
            }
        }
    }
    a.sharedContents.push_back(std::move(content));
}

int32_t callState(const std::string& state)
{
    if (state == "IDLE")
        return AdapterVantorParticipant::IDLE;
    if (state == "NOTIFIED")
        return AdapterVantorParticipant::NOTIFIED;
    if (state == "LEFT")
        return AdapterVantorParticipant::LEFT;
    if (state == "DECLINED")
        return AdapterVantorParticipant::DECLINED;
    return AdapterVantorParticipant::OTHER;
}

void parseVantorSummary(const web::json::value& object, AdapterActivity& a)
{
    extract(object, "duration", a.duration);
    json::readBool(object, "isGroupCall", a.isGroupCall);
    const auto* participants = member(object, "participants");
    if (participants == nullptr)
        return;
    const auto* items = member(*participants, "items");
    if (items == nullptr || !items->is_array())
        return;
    a.callParticipants.reserve(a.callParticipants.size() + items->as_array().size());
    for (const auto& item : items->as_array()) {
        const std::string objectType = json::text(item, "objectType");
        if (objectType != "vantorSessionSummaryParticipant") {
            TELIQ_LOG(Error,
                "Unexpected objectType (" + objectType
                    + ") in VantorSummaryParticipants.  Expected (vantorSessionSummaryParticipant)");
            continue;
        }
        AdapterVantorParticipant participant;
        extract(item, "duration", participant.duration);
        json::readBool(item, "isInitiator", participant.isInitiator);
        const bool hasType = extract(item, "type", participant.type);
        participant.state = callState(json::text(item, "state"));
        const auto* person = member(item, "person");
        if (person == nullptr) {
            TELIQ_LOG(Error, "vantorSessionSummaryParticipant missing person field");
            continue;
        }
        ContactAdapterParser::parseParticipant(*person, participant.participant);
        if (hasType)
            participant.participant.callParticipantType = participant.type;
        a.callParticipants.push_back(std::move(participant));
    }
}

} // namespace

bool ConversationParser::parsePostOrShare(const web::json::value& activity, AdapterActivity& a)
{
    const auto* object = member(activity, "object");
    if (object == nullptr)
        return false;
    extract(*object, a.objectType);
    extract(*object, "displayName", a.displayName);
    if (const auto* content = member(*object, "content")) {
        if (content->is_string())
            a.content = content->as_string();
        parseMentions(*object, a);
    }
    if (const auto* files = member(*object, "files")) {
        const auto* items = member(*files, "items");
        if (items != nullptr && items->is_array()) {
            a.sharedContents.reserve(a.sharedContents.size() + items->as_array().size());
            for (const auto& item : items->as_array())
                parseFile(item, a);
        }
    }
    if (a.objectType == IMAGE_URI) {
        if (const auto* location = member(*object, "location")) {
            AdapterSharedContent link;
            link.contentKind = 3;
            if (location->is_string())
                link.url = location->as_string();
            link.thumbnailUrl = link.url;
            link.contentId = teliq::guid::generateGuid();
            a.sharedContents.push_back(std::move(link));
        }
    }
    return true;
}

bool ConversationParser::parseUpdateActivity(const web::json::value& activity, AdapterActivity& a)
{
    // An update without "object" is a structural error.
    const auto& object = activity.at("object");
    extract(object, a.objectType);
    switch (a.objectType) {
    case NONE:
        return false;
    case CONVERSATION:
    case TEAM:
        extract(object, "displayName", a.displayName);
        extract(object, "summary", a.content);
        extract(object, "teamColor", a.teamColor);
        return true;
    case CONTENT:
        parsePostOrShare(activity, a);
        return true;
    case VANTOR_SESSION_SUMMARY:
        parseVantorSummary(object, a);
        return true;
    case EVENT:
        parseScheduledEvent(object, a.scheduledEvent, a.published, false);
        return true;
    case TEAM_ROOM_STATUS: {
        auto nested = std::make_shared<AdapterActivity>();
        if (!convertActivityItem(object.at("activityEvent"), *nested, web::json::value()))
            return false;
        a.eventActivity = std::move(nested);
        return true;
    }
    default:
        TELIQ_LOG(Warn, "Unknown update activity type: " + objectTypeToString(a.objectType));
        return false;
    }
}

} // namespace transport
