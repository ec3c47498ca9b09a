// The service frame: construction, initService, the read-only operations,
// the feature toggle and the diagnostics dump.
#include "core/teams/TeamService.h"

#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/model/Team.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimeUtils.h"
#include "core/teams/TeamAdapter.h"

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

TeamService::TeamService(teliq::handle<ICoreFramework> coreFramework_)
    : coreFramework(std::move(coreFramework_))
{
}

std::shared_ptr<ITeamAdapter> TeamService::createAdapter()
{
    return std::make_shared<TeamAdapter>(networkManager);
}

int64_t TeamService::now()
{
    return TimeUtils::getNowUTC();
}

void TeamService::initService()
{
    auto core = coreFramework.get_shared();
    networkManager = core->getNetworkManager();
    teamAdapter = createAdapter();
    networkManager.get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(teamAdapter), {"conversation"});
    // Throws std::bad_weak_ptr unless the service is owned by a shared pointer.
    teamAdapter->registerCallback(std::static_pointer_cast<ITeamAdapterCallback>(shared_from_this()));
    teamModel = std::make_shared<model::TeamModel>(coreFramework);
    contactService = core->getContactService();
    conversationService = core->getConversationService();
    encryptionService = core->getEncryptionService();
    telemetryService = core->getTelemetryService();
}

teliq::guid TeamService::selfId()
{
    return contactService.get_shared()->getSelfContactId();
}

ITeamService::Teams TeamService::getTeams()
{
    return teamModel->getTeams();
}

TeamService::RoomPtr TeamService::getTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId)
{
    return teamModel->getTeamRoom(teamId, roomId);
}

TeamService::RoomPtr TeamService::getTeamRoom(const teliq::guid& roomId)
{
    return teamModel->getTeamRoom(roomId);
}

TeamService::TeamPtr TeamService::getTeam(const teliq::guid& teamId)
{
    return teamModel->getTeam(teamId);
}

ITeamService::Rooms TeamService::getUnjoinedTeamRooms(bool unjoined, bool archived)
{
    return teamModel->getUnjoinedTeamRooms(unjoined, archived);
}

void TeamService::addRoomsToTeam(const TeamPtr& team, const Rooms& rooms, bool persist)
{
    teamModel->addRoomsToTeam(team, rooms, persist);
}

void TeamService::addTeamsToMemory(const Teams& teams)
{
    teamModel->addTeamsToMemory(teams);
    notifyOnTeamsArrived(teams);
}

bool TeamService::isTeamsEnabled()
{
    auto core = coreFramework.get_shared();
    const bool win = StringUtils::toBool(core->getValue("win-teams", nullptr));
    const bool desktop = StringUtils::toBool(core->getValue("desktop-teams", nullptr));
    return win || desktop;
}

void TeamService::onApplicationDiagnosticsRequired()
{
    const auto teams = teamModel->getTeams();
    TELIQ_LOG(Debug, "Serializing team model for " + std::to_string(teams.size()) + " teams.");
    for (const auto& team : teams) {
        const auto rooms = team->getRooms();
        std::string line = "Team Id: " + team->getId().toTeliqString() + ", encryptionUrl: "
            + team->getKmsResourceObjectUrl() + ", isTeamEncrypted: " + boolText(team->isDecrypted)
            + ", isTeamArchived: " + boolText(team->isArchived) + ", isBeingRemoved: " + boolText(team->isBeingRemoved)
            + ", isSelfModerator: " + boolText(team->isSelfModerator)
            + ", #conversations: " + std::to_string(rooms.size()) + ", ";
        for (const auto& room : rooms) {
            if (!room)
                continue;
            const auto messages = room->getMessages();
            line += "[conversationId: " + room->getConversationId().toTeliqString()
                + ", #participants: " + std::to_string(room->getParticipants().size())
                + ", #messages: " + std::to_string(messages.size()) + ", last message: "
                + (messages.empty() || !messages.back() ? std::string("nullptr")
                                                        : messages.back()->messageId.toTeliqString())
                + ", isArchived: " + boolText(room->isArchived) + "], ";
        }
        TELIQ_LOG(Debug, line);
    }
}
