// Teams ("Team") and the rooms of each team ("TeamConversations"), written
// and removed for the team model.
#include "core/store/DataWarehouse.h"

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/store/DataWarehouseRows_p.h"

void DataWarehouse::storeTeamsAsync(const std::vector<std::shared_ptr<model::Team>>& teams)
{
    if (mStopping || teams.empty())
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(teams.size());
    for (const auto& team : teams) {
        if (!team)
            continue;
        const teliq::guid teamId = team->getId();
        const teliq::guid generalId = team->getGeneralConversationId();
        std::string color = team->getColor();
        std::string title = team->getTitle();
        std::string summary = team->getSummary();
        std::string titleKey = team->getEncryptionKeyUrl();
        std::string kms = team->getKmsResourceObjectUrl();
        // The team's rooms are queued before its own row.
        storeTeamRoomsAsync(teamId, team->getRooms());
        rows.push_back({
            {names.TEAM_ID, teamId.toTeliqString()},
            {names.TEAM_GENERAL_CONVERSATION_ID, generalId.toTeliqString()},
            {names.TEAM_COLOR, std::move(color)},
            {names.TEAM_TITLE, std::move(title)},
            {names.TEAM_SUMMARY, std::move(summary)},
            {names.IS_TITLE_DECRYPTED, team->isDecrypted.load() ? 1 : 0},
            {names.TITLE_ENCRYPTION_KEY_URL, std::move(titleKey)},
            {names.KMS_RESOURCE_URL, std::move(kms)},
            {names.IS_ARCHIVED, team->isArchived.load() ? 1 : 0},
            {names.IS_SELF_MODERATOR, team->isSelfModerator.load() ? 1 : 0},
        });
    }
    insertRowsAsync(names.Team, std::move(rows));
}

void DataWarehouse::storeTeamRoomsAsync(
    const teliq::guid& teamId, const std::vector<std::shared_ptr<model::Conversation>>& conversations)
{
    if (mStopping)
        return;
    const std::string team = teamId.toTeliqString();
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(conversations.size());
    for (const auto& conversation : conversations) {
        // A provisional room has only a temporary id and does not exist on the server yet.
        if (!conversation || conversation->isProvisional)
            continue;
        rows.push_back({
            {names.TEAM_ID, team},
            {names.CONVERSATION_ID, conversation->getConversationId().toTeliqString()},
            {names.TITLE, conversation->getTitle()},
            {names.TITLE_ENCRYPTION_KEY_URL, conversation->getTitleEncryptionKeyUrl()},
            {names.IS_TITLE_DECRYPTED, conversation->isTitleDecrypted.load() ? 1 : 0},
            {names.IS_JOINED, conversation->isJoined.load() ? 1 : 0},
            {names.IS_ARCHIVED, conversation->isArchived.load() ? 1 : 0},
        });
    }
    insertRowsAsync(names.TeamConversations, std::move(rows));
}

void DataWarehouse::removeTeamsAsync(const std::vector<teliq::guid>& teamIds)
{
    auto db = mUserDB.load();
    if (teamIds.empty() || !db)
        return;
    auto groups = DataWarehouseRows::idGroups(names.TEAM_ID, teamIds);
    db->deleteFromDatabase(names.Team, groups, nullptr, true);
    db->deleteFromDatabase(names.TeamConversations, std::move(groups), nullptr, true);
}

void DataWarehouse::removeTeamRoomsAsync(const std::vector<teliq::guid>& conversationIds)
{
    auto db = mUserDB.load();
    if (conversationIds.empty() || !db)
        return;
    auto groups = DataWarehouseRows::idGroups(names.CONVERSATION_ID, conversationIds);
    db->deleteFromDatabase(names.TeamConversations, std::move(groups), nullptr, true);
}
