// The "Conversation" table: storing rooms with their metadata and custodian
// JSON texts, and removing rooms (their messages and participants go with
// them through the delete triggers).

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/store/DataWarehouse.h"
#include "core/store/DataWarehouseRows_p.h"
#include "core/store/DataWarehouseSerializers.h"

#include <cpprest/json.h>

namespace {

std::string metadataJson(
    const std::vector<model::Interval>& intervals, const std::vector<VectorClock::ClockRange>& missingClocks)
{
    if (intervals.empty() && missingClocks.empty())
        return web::json::value::null().serialize();
    auto metadata = web::json::value::object();
    if (!intervals.empty()) {
        auto list = web::json::value::array(intervals.size());
        for (size_t i = 0; i < intervals.size(); ++i) {
            auto item = web::json::value::object();
            item["lowerTime"] = web::json::value::number(intervals[i].start);
            item["upperTime"] = web::json::value::number(intervals[i].end);
            item["lowerClock"] = DataWarehouseSerializers::toJson(intervals[i].startClock);
            item["upperClock"] = DataWarehouseSerializers::toJson(intervals[i].endClock);
            list[i] = item;
        }
        metadata["intervals"] = list;
    }
    if (!missingClocks.empty()) {
        auto list = web::json::value::array(missingClocks.size());
        for (size_t i = 0; i < missingClocks.size(); ++i) {
            auto item = web::json::value::object();
            item["clockName"] = web::json::value::string(missingClocks[i].clockName);
            item["lower"] = web::json::value::number(missingClocks[i].lower);
            // Unsigned arithmetic: an upper counter below the lower one wraps.
            item["count"] = web::json::value::number(missingClocks[i].upper - missingClocks[i].lower);
            list[i] = item;
        }
        metadata["missingClocks"] = list;
    }
    return metadata.serialize();
}

std::string organizationPoliciesJson(const std::vector<model::CustodianOrg>& orgs)
{
    auto list = web::json::value::array(orgs.size());
    for (size_t i = 0; i < orgs.size(); ++i) {
        auto item = web::json::value::object();
        item["orgId"] = web::json::value::string(orgs[i].orgId.toTeliqString());
        item["orgName"] = web::json::value::string(orgs[i].orgName);
        item["retentionUrl"] = web::json::value::string(orgs[i].retentionUrl);
        item["role"] = web::json::value::number(orgs[i].role);
        item["deleteAccess"] = web::json::value::number(orgs[i].deleteAccess);
        item["readAccess"] = web::json::value::number(orgs[i].readAccess);
        list[i] = item;
    }
    auto policies = web::json::value::object();
    policies["organizationPolicies"] = list;
    return policies.serialize();
}

} // namespace

void DataWarehouse::storeConversationsAsync(const std::vector<std::shared_ptr<model::Conversation>>& conversations)
{
    const auto& n = names;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(conversations.size());
    for (const auto& room : conversations) {
        if (!room || room->isProvisional)
            continue;
        const auto team = room->getTeam();
        const auto floatsToTop = room->getFloatsToTopMessage();
        rows.push_back({
            {n.CONVERSATION_ID, room->getConversationId().toTeliqString()},
            {n.TITLE, room->getTitle()},
            {n.IS_READ, room->isRead.load()},
            {n.MUTED, room->isMuted.load()},
            {n.ONE_ON_ONE, room->isOneOnOne.load()},
            {n.VANTOR_URL, room->getVantorUrl()},
            {n.TITLE_ENCRYPTION_KEY_URL, room->getTitleEncryptionKeyUrl()},
            {n.IS_TITLE_DECRYPTED, room->isTitleDecrypted.load()},
            {n.DEFAULT_ENCRYPTION_KEY_URL, room->getDefaultEncryptionKeyUrl()},
            {n.FAVORITE, room->isFavorite.load()},
            {n.LAST_READABLE_DATE, room->lastReadableDate.load()},
            {n.LAST_SEEN_DATE, room->lastSeenDate.load()},
            {n.LAST_IMPORTANT_DATE, room->lastImportantDate.load()},
            {n.LAST_IMPORTANT_TTL_DATE, room->lastImportantTtlDate.load()},
            {n.LOCKED, room->isLocked.load()},
            {n.METADATA, metadataJson(room->getContinuousIntervals(), room->getMissingClocks())},
            {n.KMS_RESOURCE_URL, room->getKmsResourceUrl()},
            {n.TEAM_ID, team ? team->getId().toTeliqString() : std::string()},
            {n.FLOATS_TO_TOP_MESSAGE_ID, (floatsToTop ? floatsToTop->messageId : teliq::guid()).toTeliqString()},
            {n.SHELL, room->isShell.load()},
            {n.SHOW_MENTIONS_NOTIFICATIONS, room->mentionNotificationSetting.load()},
            {n.SHOW_MESSAGE_NOTIFICATIONS, room->messageNotificationSetting.load()},
            {n.IS_EXTERNALLY_OWNED, room->isExternallyOwned.load()},
            // Custodians live in ORGANIZATION_POLICIES; these two stay empty.
            {n.CUSTODIAN_ORG_ID, std::string()},
            {n.CUSTODIAN_ORG_NAME, std::string()},
            {n.DATA_RETENTION_URL, room->getDataRetentionUrl()},
            {n.ACL_URL, room->getAclUrl()},
            {n.IS_TEAM_GUEST, room->isTeamGuest.load()},
            {n.ORGANIZATION_POLICIES, organizationPoliciesJson(room->getCustodianOrgs())},
        });
    }
    insertRowsAsync(n.Conversation, std::move(rows));
}

void DataWarehouse::removeConversationsAsync(const std::vector<teliq::guid>& conversationIds)
{
    auto db = mUserDB.load();
    if (conversationIds.empty() || !db)
        return;
    auto groups = DataWarehouseRows::idGroups(names.CONVERSATION_ID, conversationIds);
    db->deleteFromDatabase(names.Conversation, std::move(groups), nullptr, true);
}
