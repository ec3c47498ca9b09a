// Team titles and summaries and team-room titles, from ciphertext to plain
// text through the key service. The key's callback may run before the call
// returns (a key in memory) or later on the key service's thread.
#include "core/teams/TeamService.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"

namespace {

bool keyFailed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

} // namespace

void TeamService::decryptTeam(const TeamPtr& team, const std::string& keyUrl, const std::string& encryptedTitle,
    const std::string& encryptedSummary, bool force)
{
    if (!team)
        return;
    const bool wasDecrypted = team->isDecrypted.load();
    if (!wasDecrypted && keyUrl.empty() && team->getEncryptionKeyUrl().empty())
        team->isDecrypted = true;
    if (team->getTitle().empty() && encryptedTitle.empty()) {
        TELIQ_LOG(Debug, "Team " + team->getId().toTeliqString() + " has an empty / blank title. Cannot decrypt.");
        team->isDecrypted = true;
    }
    if (team->isDecrypted && !force)
        return;
    if (keyUrl.empty() || (encryptedTitle.empty() && encryptedSummary.empty()))
        return;
    auto keys = coreFramework.get_shared()->getEncryptionService();
    std::weak_ptr<TeamService> weak = shared_from_this();
    keys.get_shared()->getEncryptionToken(
        keyUrl,
        [weak, keys, team, keyUrl, encryptedTitle, encryptedSummary, wasDecrypted](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (keyFailed(result) || !key) {
                TELIQ_LOG(Warn,
                    "Unable to retrieve encryption key: " + keyUrl + " Team title will remain encrypted errorCode="
                        + encryption::error_codes::toString(result.errorCode));
                return;
            }
            auto service = keys.get_shared();
            std::string title;
            std::string summary;
            if (!service->decryptString(encryptedTitle, key, title)
                || (!encryptedSummary.empty() && !service->decryptString(encryptedSummary, key, summary))) {
                TELIQ_LOG(Warn, "Unable to decrypt string, Team title will remain encrypted");
                return;
            }
            team->isDecrypted = true;
            if (title == team->getTitle() && summary == team->getSummary()) {
                if (!wasDecrypted)
                    self->teamModel->updateTeamProperties({team});
                return;
            }
            team->setTitle(title);
            team->setSummary(summary);
            self->teamModel->updateTeamProperties({team});
            self->notifyOnTeamsChanged({team});
        },
        std::string());
}

void TeamService::decryptTeamRoom(
    const TeamPtr& team, const RoomPtr& room, const std::string& keyUrl, const std::string& encryptedTitle, bool force)
{
    // Every team room is expected to carry its team; without one there is
    // nowhere to store or announce the title.
    if (!team || !room)
        return;
    const bool wasDecrypted = room->isTitleDecrypted.load();
    if (!wasDecrypted && keyUrl.empty() && room->getTitleEncryptionKeyUrl().empty())
        room->isTitleDecrypted = true;
    if (room->getTitle().empty() && encryptedTitle.empty())
        room->isTitleDecrypted = true;
    if (room->isTitleDecrypted && !force)
        return;
    if (keyUrl.empty() || encryptedTitle.empty())
        return;
    auto keys = coreFramework.get_shared()->getEncryptionService();
    std::weak_ptr<TeamService> weak = shared_from_this();
    keys.get_shared()->getEncryptionToken(
        keyUrl,
        [weak, keys, team, room, keyUrl, encryptedTitle, wasDecrypted](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (keyFailed(result) || !key) {
                TELIQ_LOG(Warn,
                    "Unable to retrieve encryption key: " + keyUrl + " team room title will remain encrypted errorCode="
                        + encryption::error_codes::toString(result.errorCode));
                return;
            }
            std::string title;
            if (!keys.get_shared()->decryptString(encryptedTitle, key, title)) {
                TELIQ_LOG(Warn, "Failed to decrypt the string, team room title will remain encrypted");
                return;
            }
            room->isTitleDecrypted = true;
            const bool active = !team->isArchived && !team->isBeingRemoved;
            const teliq::guid teamId = team->getId();
            if (title != room->getTitle()) {
                room->setTitle(title);
                self->teamModel->updateTeamRoomsProperties(teamId, {room});
            } else if (!wasDecrypted) {
                self->teamModel->updateTeamRoomsProperties(teamId, {room});
            }
            if (active)
                self->notifyOnTeamRoomsChanged(teamId, Rooms{room});
        },
        room->getConversationId().toTeliqString());
}
