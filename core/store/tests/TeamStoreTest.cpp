// Teams and team rooms on a real keyed database file.
#include "EntityTestSupport.h"

using namespace entitytest;

namespace {
const std::string kTeamA = "aaaaaaaa-0000-4000-8000-00000000000a";
const std::string kTeamB = "bbbbbbbb-0000-4000-8000-00000000000b";
const std::string kGeneralA = "aaaaaaaa-1111-4000-8000-00000000000a";
const std::string kGeneralB = "bbbbbbbb-1111-4000-8000-00000000000b";
const std::string kRoom1 = "11111111-2222-4000-8000-000000000001";
const std::string kRoom2 = "11111111-2222-4000-8000-000000000002";

using Rows = std::vector<std::vector<std::string>>;

std::shared_ptr<model::Conversation> room(const std::string& id, bool provisional = false)
{
    auto r = std::make_shared<model::Conversation>(teliq::guid(id), provisional);
    r->setTitle("Room " + id.substr(34));
    r->setTitleEncryptionKeyUrl("kms://key/" + id.substr(34));
    r->isTitleDecrypted = true;
    r->isJoined = true;
    return r;
}

std::shared_ptr<model::Team> team(const std::string& id, const std::string& general, const std::string& title,
    std::vector<std::shared_ptr<model::Conversation>> rooms = {})
{
    auto t = std::make_shared<model::Team>(teliq::guid(id), teliq::guid(general), title, "Summary", "kms://title", true,
        "#ff0000", "kms://resource", false, true);
    t->setRooms(std::move(rooms));
    return t;
}

Rows teamRows(RawDb& raw)
{
    return raw.rows("SELECT TEAM_ID, TEAM_GENERAL_CONVERSATION_ID, TEAM_TITLE, TEAM_SUMMARY, TITLE_ENCRYPTION_KEY_URL, "
                    "IS_TITLE_DECRYPTED, KMS_RESOURCE_URL, TEAM_COLOR, IS_ARCHIVED, IS_SELF_MODERATOR FROM Team "
                    "ORDER BY TEAM_ID");
}

Rows roomRows(RawDb& raw)
{
    return raw.rows("SELECT TEAM_ID, CONVERSATION_ID, TITLE, TITLE_ENCRYPTION_KEY_URL, IS_TITLE_DECRYPTED, "
                    "IS_JOINED, IS_ARCHIVED FROM TeamConversations ORDER BY CONVERSATION_ID");
}
} // namespace

TEST(TeamStore, ATeamIsStoredWithItsNonProvisionalRoomsAndReplacedWhenStoredAgain)
{
    EntitySession session;
    session.store->storeTeamsAsync({team(kTeamA, kGeneralA, "First", {room(kRoom1), room(kRoom2, true)})});
    session.store->storeTeamsAsync({team(kTeamA, kGeneralA, "Second", {room(kRoom1)})});
    auto raw = session.raw();
    EXPECT_EQ(teamRows(*raw),
        (Rows{{kTeamA, kGeneralA, "Second", "Summary", "kms://title", "1", "kms://resource", "#ff0000", "0", "1"}}));
    EXPECT_EQ(roomRows(*raw), (Rows{{kTeamA, kRoom1, "Room 01", "kms://key/01", "1", "1", "0"}}));
}

TEST(TeamStore, ARoomStoredUnderAnotherTeamMovesAndEmptyRoomListsKeepOldRows)
{
    EntitySession session;
    session.store->storeTeamsAsync({team(kTeamA, kGeneralA, "A", {room(kRoom1), room(kRoom2)})});
    session.store->storeTeamRoomsAsync(teliq::guid(kTeamB), {room(kRoom1)});
    session.store->storeTeamsAsync({team(kTeamA, kGeneralA, "A")}); // no rooms: old team room rows stay
    auto raw = session.raw();
    EXPECT_EQ(raw->rows("SELECT TEAM_ID, CONVERSATION_ID FROM TeamConversations ORDER BY CONVERSATION_ID"),
        (Rows{{kTeamB, kRoom1}, {kTeamA, kRoom2}}));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM Team"), "1");
}

TEST(TeamStore, RemovalsDeleteTeamsWithTheirRoomsOrSingleRoomsAndStillRunWhileStopping)
{
    EntitySession session;
    session.store->storeTeamsAsync(
        {team(kTeamA, kGeneralA, "A", {room(kRoom1)}), team(kTeamB, kGeneralB, "B", {room(kRoom2)})});
    session.drain();

    session.store->mStopping = true;
    session.store->storeTeamsAsync(
        {team("cccccccc-0000-4000-8000-00000000000c", "cccccccc-1111-4000-8000-00000000000c", "C")});
    session.store->storeTeamRoomsAsync(teliq::guid(kTeamA), {room("11111111-2222-4000-8000-000000000003")});
    session.store->removeTeamsAsync({teliq::guid(kTeamA)});
    session.store->removeTeamRoomsAsync({teliq::guid(kRoom2)});
    session.store->removeTeamsAsync({});
    session.store->removeTeamRoomsAsync({});
    session.store->mStopping = false;

    auto raw = session.raw();
    EXPECT_EQ(raw->rows("SELECT TEAM_ID FROM Team"), (Rows{{kTeamB}}));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM TeamConversations"), "0");
}
