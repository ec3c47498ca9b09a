"""Teams of the conversation service: listing with its query, one team,
creation of teams and team rooms carrying key-service messages, joining,
archiving, unarchiving and renaming, their events, and the admin seeding."""

import asyncio
import json
import time
import uuid

import pytest
from jwcrypto import jwe, jwk

from cloud import kms
from convclient import BASE, Person, next_activity, next_event
from eventclient import KmsClient, Session, make_user, receive_event, run
from inprocess import standin, standin_session  # noqa: F401

QUERY = "?includeTeamMembers=false&includeTeamConversations=true"


@pytest.fixture
def ada(standin):
    return Person(standin, "ada@example.com")


@pytest.fixture
def bob(standin):
    return Person(standin, "bob@example.com")


@pytest.fixture
def carol(standin):
    return Person(standin, "carol@example.com")


def seed(cloud, user, members=(), teams=1, rooms=2, joined=None):
    body = {"user": user.id, "members": [m.id for m in members], "teams": teams,
            "rooms": rooms}
    if joined is not None:
        body["joined"] = joined
    answer = cloud.admin("POST", "/teams/seed", body)
    assert answer.status == 200, answer
    return answer.json()["teams"]


def team_of(who, team_id, query=QUERY):
    answer = who.call("GET", "/teams/" + team_id + query)
    assert answer.status == 200, answer
    return answer.json()


def rooms_of(team):
    return team["conversations"]["items"]


def decrypt(cloud, key_uri, text):
    raw = cloud.do(lambda: kms.service_of(cloud.app).keys[key_uri]["jwk"])
    token = jwe.JWE()
    token.deserialize(text, key=jwk.JWK(**raw))
    return token.payload.decode("utf-8")


async def opened(session, who):
    ws = await session.connect(who.token)
    state = await receive_event(ws)
    assert state["data"]["eventType"] == "halcyn.buffer_state"
    return ws


async def in_thread(fn, *args, **kwargs):
    return await asyncio.get_running_loop().run_in_executor(None, lambda: fn(*args, **kwargs))


def new_room_body(who, title, temp_id, kms_message, key_uri, summary=None):
    body = {"objectType": "conversation", "displayName": title,
            "activities": {"items": [
                who.activity("create", clientTempId=temp_id),
                who.activity("add", obj={"objectType": "person", "id": who.id})]},
            "defaultActivityEncryptionKeyUrl": key_uri, "encryptionKeyUrl": key_uri,
            "kmsMessage": kms_message}
    if summary is not None:
        body["summary"] = summary
    return body


# -- creation with the key service -------------------------------------------

def test_team_and_team_room_creation_make_key_resources(standin, bob):
    ada_user, token, kms_token = make_user(standin, "ada@example.com")
    ada = Person.__new__(Person)
    ada.cloud, ada.user, ada.id, ada.token = standin, ada_user, ada_user["id"], token
    temp_id = str(uuid.uuid4())

    async def scenario():
        async with Session(standin) as s:
            client = KmsClient(s, ada_user, token, kms_token)
            await client.open()
            await client.negotiate()
            team_key, room_key = (await client.ask_one("create", "/keys", count=2))["keys"]
            create = client.seal(client.request("create", "/resources",
                                                keyUris=[team_key["uri"]], userIds=[]))
            body = new_room_body(ada, "sealed title", temp_id, create, team_key["uri"],
                                 summary="sealed summary")
            made = await in_thread(ada.call, "POST", "/teams", body)
            assert made.status == 200, made
            team = made.json()
            assert (await next_event(client.ws, "encryption.kms_message"))
            # The same creation again answers the team made.
            again = await in_thread(ada.call, "POST", "/teams", body)
            assert again.json()["id"] == team["id"]
            room_body = new_room_body(ada, "room title", str(uuid.uuid4()), client.seal(
                client.request("create", "/resources", keyUris=[room_key["uri"]],
                               userIds=[team["kmsResourceObjectUrl"]])), room_key["uri"])
            room = await in_thread(ada.call, "POST", "/teams/%s/conversations"
                                   "?includeAllTeamMembers=false" % team["id"], room_body)
            assert room.status == 200, room
            await client.close()
            return team, room.json(), team_key["uri"], room_key["uri"]

    team, room, team_key, room_key = run(scenario())
    assert team["objectType"] == "team" and team["id"] == team["generalConversationUuid"]
    assert (team["displayName"], team["summary"]) == ("sealed title", "sealed summary")
    assert team["encryptionKeyUrl"] == team_key and team["archived"] is False
    [general] = rooms_of(team)
    assert general["id"] == team["id"]
    assert {"TEAM", "JOINED", "MODERATOR"} <= set(general["tags"])
    assert team["kmsResourceObjectUrl"] == general["kmsResourceObjectUrl"]
    assert room["team"]["generalConversationUuid"] == team["id"]
    assert room["defaultActivityEncryptionKeyUrl"] == room_key
    assert room["kmsResourceObjectUrl"] not in ("", team["kmsResourceObjectUrl"])
    assert "TEAM" not in room["tags"]
    listed = ada.call("GET", "/teams/" + QUERY).json()["items"]
    assert [r["id"] for r in rooms_of(listed[0])] == [team["id"], room["id"]]


def test_team_members_hear_of_a_new_team_room(standin, bob):
    ada_user, token, kms_token = make_user(standin, "ada@example.com")
    ada = Person.__new__(Person)
    ada.cloud, ada.user, ada.id, ada.token = standin, ada_user, ada_user["id"], token
    [team] = seed(standin, ada, [bob], rooms=0)
    resource = team_of(ada, team)["kmsResourceObjectUrl"]

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, bob)
            client = KmsClient(s, ada_user, token, kms_token)
            await client.open()
            await client.negotiate()
            [key] = (await client.ask_one("create", "/keys", count=1))["keys"]
            body = new_room_body(ada, "room title", str(uuid.uuid4()), client.seal(
                client.request("create", "/resources", keyUris=[key["uri"]],
                               userIds=[resource])), key["uri"])
            made = await in_thread(ada.call, "POST", "/teams/%s/conversations" % team, body)
            assert made.status == 200, made
            event = await next_event(ws, "conversation.activity")
            await client.close()
            await ws.close()
            return made.json(), event["data"]["activity"]

    room, activity = run(scenario())
    assert (activity["verb"], activity["target"]["id"]) == ("add", team)
    assert activity["object"] == {"objectType": "conversation", "id": room["id"],
                                  "displayName": "room title",
                                  "encryptionKeyUrl": room["encryptionKeyUrl"]}
    assert [p["id"] for p in room["participants"]["items"]] == [ada.id]


@pytest.mark.parametrize("change,status", [
    ({"kmsMessage": None}, 400),
    ({"objectType": "team"}, 400),
    ({"activities": {"items": []}}, 400),
    ({"displayName": 7}, 400),
    ({"summary": ["x"]}, 400),
    ({"encryptionKeyUrl": ""}, 400),
    ({"kmsMessage": "a.b.c.d.e"}, 400),
])
def test_team_creation_refusals(ada, change, status):
    body = new_room_body(ada, "t", str(uuid.uuid4()), "x", "kms://localcloud/keys/k", "s")
    body.update(change)
    body = {k: v for k, v in body.items() if v is not None}
    answer = ada.call("POST", "/teams", body)
    assert answer.status == status, answer
    assert answer.json()["errorCode"] == 1400006
    assert ada.call("GET", "/teams/" + QUERY).json()["items"] == []


@pytest.mark.parametrize("path", ["/teams", "/teams/%(team)s/conversations"])
def test_creation_answers_401_once_when_asked_and_refuses_strangers(standin, ada, carol,
                                                                   path):
    [team] = seed(standin, ada)
    full = BASE + path % {"team": team}
    standin.fail(method="POST", path=full, unauthorized=True)
    body = new_room_body(ada, "t", str(uuid.uuid4()), "a.b.c.d.e", "kms://localcloud/keys/k")
    first = ada.call("POST", path % {"team": team}, body)
    assert first.status == 401 and "WWW-Authenticate" in first.headers
    # The resent request reaches the service (which cannot read this message).
    assert ada.call("POST", path % {"team": team}, body).status == 400
    assert standin.request("POST", full, json_body=body).status == 401
    if "conversations" in path:
        assert carol.call("POST", path % {"team": team}, body).json()["errorCode"] == 1404001


# -- reading -------------------------------------------------------------------

def test_team_list_and_query(standin, ada, bob, carol):
    first, second = seed(standin, ada, [bob], teams=2, rooms=3, joined=1)
    items = ada.call("GET", "/teams/" + QUERY).json()["items"]
    assert [t["id"] for t in items] == [first, second]
    team = items[0]
    assert "teamMembers" not in team
    rooms = rooms_of(team)
    assert len(rooms) == 4 and rooms[0]["id"] == first and "TEAM" in rooms[0]["tags"]
    assert ["JOINED" in r["tags"] for r in rooms] == [True, True, False, False]
    assert all(r["team"] == {"objectType": "team", "id": first,
                             "generalConversationUuid": first, "teamColor": team["teamColor"],
                             "archived": False} for r in rooms)
    # Titles and summaries are ciphertext under keys of the key service.
    assert decrypt(standin, team["encryptionKeyUrl"], team["displayName"]) == "Seeded team 1"
    assert decrypt(standin, team["encryptionKeyUrl"], team["summary"]) == "Summary of team 1"
    assert team["displayName"] == rooms[0]["displayName"]
    assert decrypt(standin, rooms[3]["encryptionKeyUrl"], rooms[3]["displayName"]) \
        == "Room 3 of team 1"
    # Non-joined rooms only when active since the date; joined ones always.
    later = int(time.time() * 1000) + 1000
    since = ada.call("GET", "/teams/%s&includeNonJoinedTeamConversationsSinceDate=%d"
                     % (QUERY, later)).json()["items"][0]
    assert [r["id"] for r in rooms_of(since)] == [r["id"] for r in rooms[:2]]
    with_members = team_of(ada, first, "?includeTeamMembers=true&includeTeamConversations=false")
    assert [p["id"] for p in with_members["teamMembers"]["items"]] == [ada.id, bob.id]
    assert "conversations" not in with_members
    assert carol.call("GET", "/teams/" + QUERY).json()["items"] == []


@pytest.mark.parametrize("team_id", ["member-only", str(uuid.uuid4()), "not-a-uuid"])
def test_one_team_is_only_for_its_members(standin, ada, carol, team_id):
    [team] = seed(standin, ada)
    answer = carol.call("GET", "/teams/%s%s" % (team if team_id == "member-only" else team_id,
                                                 QUERY))
    assert answer.status == 404 and answer.json()["errorCode"] == 1404001
    assert team_of(ada, team)["id"] == team


def test_team_members_read_the_keys_of_rooms_they_have_not_joined(standin, ada, bob):
    [team] = seed(standin, ada, [bob], rooms=1, joined=0)
    room = rooms_of(team_of(bob, team))[1]
    service = kms.service_of(standin.app)
    key = standin.do(lambda: service.keys[room["encryptionKeyUrl"]])
    assert standin.do(service.may_read, bob.id, key)
    assert not standin.do(service.may_read, str(uuid.uuid4()), key)


# -- joining -------------------------------------------------------------------

def test_joining_a_team_room(standin, ada, bob, carol):
    [team] = seed(standin, ada, [bob], rooms=1, joined=0)
    [other] = seed(standin, ada, [bob], rooms=1, joined=0)
    room = rooms_of(team_of(bob, team))[1]["id"]
    other_room = rooms_of(team_of(bob, other))[1]["id"]
    path = "/teams/%s/conversations/%s/participants/"

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, bob)
            joined = await in_thread(bob.call, "POST", path % (team, room))
            assert joined.status == 200, joined
            activity = joined.json()["activities"]["items"][0]
            event = await next_activity(ws, activity["id"])
            await ws.close()
            return joined.json(), event

    joined, event = run(scenario())
    assert "JOINED" in joined["tags"]
    assert event["data"]["activity"]["verb"] == "add"
    assert event["data"]["activity"]["object"]["id"] == bob.id
    assert "JOINED" in rooms_of(team_of(bob, team))[1]["tags"]
    again = bob.call("POST", path % (team, room))
    assert again.status == 409 and again.json()["errorCode"] == 1409001
    for who, team_id, room_id in [(carol, team, room), (bob, team, other_room),
                                  (bob, team, str(uuid.uuid4())), (bob, team, "x")]:
        refused = who.call("POST", path % (team_id, room_id))
        assert refused.status == 404 and refused.json()["errorCode"] == 1404001


# -- archiving, unarchiving, renaming ---------------------------------------

def team_activity(who, verb, kind, obj_id, **extra):
    obj = dict({"objectType": kind, "id": obj_id}, **extra.pop("obj", {}))
    return who.call("POST", "/activities", dict(
        who.activity(verb, obj=obj), target={"objectType": kind, "id": obj_id}, **extra))


def test_archiving_and_unarchiving_a_team_reach_its_members(standin, ada, bob):
    [team] = seed(standin, ada, [bob], rooms=1)

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, bob)
            archived = await in_thread(team_activity, ada, "archive", "team", team)
            assert archived.status == 200, archived
            event = await next_activity(ws, archived.json()["id"])
            await ws.close()
            return event

    event = run(scenario())["data"]["activity"]
    assert (event["verb"], event["object"], event["target"]) == (
        "archive", {"objectType": "team", "id": team}, {"objectType": "team", "id": team})
    state = team_of(bob, team)
    assert state["archived"] is True and rooms_of(state)[1]["team"]["archived"] is True
    assert team_activity(ada, "unarchive", "team", team).status == 200
    assert team_of(bob, team)["archived"] is False


@pytest.mark.parametrize("verb,expected", [("archive", True), ("unarchive", False)])
def test_archiving_a_team_room_tags_it(standin, ada, bob, verb, expected):
    [team] = seed(standin, ada, [bob], rooms=1, joined=0)
    room = rooms_of(team_of(ada, team))[1]["id"]
    team_activity(ada, "archive", "conversation", room)
    answer = team_activity(ada, verb, "conversation", room)
    assert answer.status == 200, answer
    assert ("ARCHIVED" in rooms_of(team_of(bob, team))[1]["tags"]) is expected


def test_renaming_a_team_replaces_title_summary_and_key(standin, ada, bob):
    [team] = seed(standin, ada, [bob])
    answer = team_activity(ada, "update", "team", team,
                           obj={"displayName": "new title", "summary": "new summary"},
                           encryptionKeyUrl="kms://localcloud/keys/renamed")
    assert answer.status == 200, answer
    assert answer.json()["verb"] == "update"
    state = team_of(bob, team)
    assert (state["displayName"], state["summary"], state["encryptionKeyUrl"]) == (
        "new title", "new summary", "kms://localcloud/keys/renamed")
    assert rooms_of(state)[0]["displayName"] == "new title"


@pytest.mark.parametrize("verb,kind,extra,who,status,code", [
    ("archive", "team", {}, "bob", 403, 1403001),
    ("update", "team", {"obj": {"displayName": "x", "summary": "y"}}, "bob", 403, 1403001),
    ("archive", "team", {}, "carol", 404, 1404001),
    ("update", "team", {"obj": {"displayName": 3}}, "ada", 400, 1400006),
    ("archive", "conversation", {}, "bob", 403, 1403001),
    ("archive", "conversation", {}, "carol", 404, 1404001),
    ("archive", "general", {}, "ada", 400, 1400006),
])
def test_team_activity_refusals(standin, ada, bob, carol, verb, kind, extra, who, status, code):
    [team] = seed(standin, ada, [bob], rooms=1)
    target = team
    if kind == "conversation":
        target = rooms_of(team_of(ada, team))[1]["id"]
    elif kind == "general":
        kind = "conversation"
    person = {"ada": ada, "bob": bob, "carol": carol}[who]
    answer = team_activity(person, verb, kind, target, **extra)
    assert answer.status == status, answer
    assert answer.json()["errorCode"] == code
    assert team_of(ada, team)["archived"] is False


def test_archiving_a_room_outside_teams_is_refused(ada, bob):
    room = ada.room([bob])["id"]
    assert team_activity(ada, "archive", "conversation", room).status == 400


# -- admin ---------------------------------------------------------------------

@pytest.mark.parametrize("body,status", [
    ({"teams": 0}, 400),
    ({"rooms": 1001}, 400),
    ({"rooms": 2, "joined": 3}, 400),
    ({"members": ["nobody@example.com"]}, 404),
    ({"user": "nobody@example.com"}, 404),
])
def test_team_seeding_refusals(standin, ada, body, status):
    assert standin.admin("POST", "/teams/seed", dict({"user": ada.id}, **body)).status == status


def test_seeding_teams_lists_every_team_with_its_rooms(standin, ada):
    # How fast a large seed goes is the teams benchmark's business; here the
    # seed only has to list what it made.
    answer = standin.admin("POST", "/teams/seed", {"user": ada.id, "teams": 30, "rooms": 10})
    assert answer.status == 200, answer
    assert len(answer.json()["teams"]) == 30
    items = ada.call("GET", "/teams/" + QUERY + "&includeNonJoinedTeamConversationsSinceDate=0"
                     ).json()["items"]
    assert len(items) == 30 and all(len(rooms_of(t)) == 11 for t in items)
