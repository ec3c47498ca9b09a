// The team JSON of the conversation service, and the pushed activities.
#include "core/teams/TeamAdapter.h"

#include "core/conversation/ConversationParser.h"
#include "core/model/ContactAdapterParser.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <exception>

namespace {

const web::json::value* member(const web::json::value& value, const std::string& key)
{
    if (!value.is_object())
        return nullptr;
    const auto& object = value.as_object();
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

} // namespace

void TeamAdapter::parseSingleTeam(const web::json::value& team, transport::AdapterTeam& adapterTeam)
{
    using AdapterExtractUtilities::extract;
    TELIQ_ASSERT(team.has_field("objectType"));
    // Without a text "objectType" this throws and nothing more is read.
    TELIQ_ASSERT(team.at("objectType").as_string() == "team");
    extract(team, "generalConversationUuid", adapterTeam.generalConversationId);
    extract(team, "id", adapterTeam.id);
    extract(team, "teamColor", adapterTeam.teamColor);
    extract(team, "kmsResourceObjectUrl", adapterTeam.kmsResourceObjectUrl);
    extract(team, "summary", adapterTeam.summary);
    if (const auto* archived = member(team, "archived"); archived != nullptr && archived->is_boolean())
        adapterTeam.archived = archived->as_bool();
    extract(team, "displayName", adapterTeam.title);
    extract(team, "encryptionKeyUrl", adapterTeam.encryptionKey);
    if (const auto* members = member(team, "teamMembers"))
        transport::ContactAdapterParser::parseParticipants(*members, adapterTeam.teamMembers);
    const auto* conversations = member(team, "conversations");
    if (conversations == nullptr) {
        TELIQ_ASSERT(false);
        return;
    }
    transport::ConversationParser::parseConversations(*conversations, adapterTeam.conversations);

    for (const auto& room : adapterTeam.conversations) {
        if (!room.teamRoom)
            continue;
        TELIQ_ASSERT(adapterTeam.title == room.displayName);
        TELIQ_ASSERT(adapterTeam.encryptionKey == room.encryptionKeyForDisplayName);
        // The team's key-service resource is its general room's.
        adapterTeam.kmsResourceObjectUrl = room.kmsResourceObjectUrl;
        break;
    }
}

void TeamAdapter::onHalcynEventArrived(const web::json::value& event)
{
    try {
        const auto* data = member(event, "data");
        if (data == nullptr)
            return;
        const auto* type = member(*data, "eventType");
        if (type == nullptr || !type->is_string() || type->as_string() != "conversation.activity")
            return;
        transport::AdapterActivity record;
        const auto* headers = member(event, "headers");
        if (!transport::ConversationParser::convertActivityItem(
                data->at("activity"), record, headers != nullptr ? *headers : web::json::value::null()))
            return;
        fireNotification(
            [&record](const std::shared_ptr<ITeamAdapterCallback>& listener) { listener->onActivityArrived(record); });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}
