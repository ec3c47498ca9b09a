#include "core/model/ContactAdapterParser.h"

#include "core/runtime/AdapterExtractUtilities.h"

#include <cpprest/json.h>

namespace transport {

namespace {

const web::json::value* member(const web::json::value& json, const std::string& key)
{
    if (!json.is_object())
        return nullptr;
    const auto& object = json.as_object();
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

void appendItems(const web::json::value& list, std::vector<AdapterParticipant>& participants)
{
    const auto* items = member(list, "items");
    if (items == nullptr || !items->is_array())
        return;
    const auto& array = items->as_array();
    participants.reserve(participants.size() + array.size());
    for (const auto& item : array) {
        if (!item.is_object())
            continue;
        AdapterParticipant participant;
        ContactAdapterParser::parseParticipant(item, participant);
        participants.push_back(std::move(participant));
    }
}

} // namespace

void ContactAdapterParser::parseParticipant(const web::json::value& value, AdapterParticipant& participant)
{
    using AdapterExtractUtilities::extract;
    if (!value.is_object())
        return;
    extract(value, "objectType", participant.objectType);
    extract(value, "type", participant.type);
    if (!extract(value, "id", participant.id))
        extract(value, "entryUUID", participant.id);
    if (!extract(value, "displayName", participant.displayName))
        extract(value, "name", participant.displayName);
    if (!extract(value, "emailAddress", participant.email))
        extract(value, "email", participant.email);
    extract(value, "orgId", participant.orgId);
    if (const auto* external = member(value, "isExternal"); external != nullptr && external->is_boolean())
        participant.isExternal = external->as_bool();
    if (const auto* room = member(value, "roomProperties"); room != nullptr && room->is_object()) {
        if (const auto* moderator = member(*room, "isModerator"); moderator != nullptr && moderator->is_boolean())
            participant.isModerator = moderator->as_bool();
        long time = 0;
        if (AdapterExtractUtilities::extractTime(*room, "lastSeenActivityDate", time))
            participant.lastSeenActivityDate = time;
        time = 0;
        if (AdapterExtractUtilities::extractTime(*room, "lastAckTime", time))
            participant.lastAckTime = time;
    }
}

void ContactAdapterParser::parseParticipants(
    const web::json::value& value, std::vector<AdapterParticipant>& participants)
{
    if (const auto* list = member(value, "participants"))
        appendItems(*list, participants);
    else if (const auto* encrypted = member(value, "encryptedParticipants"))
        appendItems(*encrypted, participants);
    else
        appendItems(value, participants);

    const auto* memberships = member(value, "memberships");
    if (memberships == nullptr)
        return;
    const auto* items = member(*memberships, "items");
    if (items == nullptr || !items->is_array())
        return;
    for (const auto& item : items->as_array()) {
        if (!item.is_object())
            continue;
        std::string type;
        AdapterExtractUtilities::extract(item, "type", type);
        if (type != "conversationMembership")
            continue;
        AdapterParticipant participant;
        if (const auto* person = member(item, "person"))
            parseParticipant(*person, participant);
        else
            parseParticipant(item, participant);
        participants.push_back(std::move(participant));
    }
}

} // namespace transport
