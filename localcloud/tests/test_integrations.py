"""The integrations service: a room's integrations by type and their removal
by a moderator or the creator."""

import pytest

from cloud import convstore, integrations
from inprocess import standin, standin_session  # noqa: F401

BASE = integrations.BASE + "/integrations"


@pytest.fixture
def world(standin):
    """Ada moderates a room of Ada, Bob and Carl; Eve is not in it. Bob added
    a webhook and Carl a bot."""
    people = {name: standin.user(name + "@example.com") for name in ("ada", "bob", "carl", "eve")}
    room = standin.room(people["ada"][0], people["bob"][0], people["carl"][0])
    standin.do(room.moderators.add, people["ada"][0]["id"])
    answer = standin.admin("POST", "/integrations", {"integrations": [
        {"room": room.id, "creator": "bob@example.com", "displayName": "Builds",
         "webhookUrl": "https://example.invalid/hook", "avatarUrl": "https://example.invalid/a"},
        {"room": room.id, "creator": "carl@example.com", "type": "bot", "displayName": "Helper"}]})
    assert answer.status == 200, answer
    hook, bot = answer.json()["integrations"]
    return people, room, hook, bot


def test_members_list_a_rooms_integrations_by_type(standin, world):
    people, room, hook, bot = world
    answer = standin.request("GET", BASE + "/rooms/" + room.id, token=people["carl"][1])
    assert answer.status == 200, answer
    assert answer.json() == {
        "webhook": [{"id": hook["id"], "roomId": room.id, "creatorId": people["bob"][0]["id"],
                     "displayName": "Builds", "webhookUrl": "https://example.invalid/hook",
                     "avatarUrl": "https://example.invalid/a"}],
        "bot": [{"id": bot["id"], "roomId": room.id, "creatorId": people["carl"][0]["id"],
                 "displayName": "Helper"}]}
    other = standin.room(people["eve"][0])
    assert standin.request("GET", BASE + "/rooms/" + other.id,
                           token=people["eve"][1]).json() == {}


@pytest.mark.parametrize("room_id", ["room", "unknown"])
def test_other_rooms_are_unknown(standin, world, room_id):
    people, room, _, _ = world
    path = BASE + "/rooms/" + (room.id if room_id == "room" else "4d8b1f0e-0000-4000-8000-0000")
    answer = standin.request("GET", path, token=people["eve"][1])
    assert (answer.status, answer.json()["errorCode"]) == (404, convstore.NOT_FOUND)


@pytest.mark.parametrize("who,which,status", [
    ("ada", "hook", 204),     # a moderator
    ("bob", "hook", 204),     # its creator
    ("carl", "hook", 403),    # neither
    ("bob", "bot", 403),
    ("eve", "hook", 404),     # not in the room
])
def test_removal_by_a_moderator_or_the_creator(standin, world, who, which, status):
    people, room, hook, bot = world
    item = hook if which == "hook" else bot
    answer = standin.request("DELETE", "%s/%s/%s" % (BASE, item["type"], item["id"]),
                             token=people[who][1])
    assert answer.status == status, answer
    if status != 204:
        assert answer.json()["errorCode"] == {403: integrations.FORBIDDEN,
                                              404: integrations.NOT_FOUND}[status]
    listed = standin.request("GET", BASE + "/rooms/" + room.id, token=people["ada"][1]).json()
    assert (item["type"] in listed) == (status != 204)


@pytest.mark.parametrize("path", ["/bot/{hook}", "/webhook/unknown", "/webhook/{hook}/x"])
def test_removing_what_is_not_there(standin, world, path):
    people, _, hook, _ = world
    answer = standin.request("DELETE", BASE + path.format(hook=hook["id"]), token=people["ada"][1])
    assert answer.status == 404 and "message" in answer.json()


def test_a_removed_integration_is_gone(standin, world):
    people, _, hook, _ = world
    path = "%s/webhook/%s" % (BASE, hook["id"])
    assert standin.request("DELETE", path, token=people["ada"][1]).status == 204
    answer = standin.request("DELETE", path, token=people["ada"][1])
    assert (answer.status, answer.json()["errorCode"]) == (404, integrations.NOT_FOUND)


@pytest.mark.parametrize("method,path", [("GET", BASE + "/rooms/x"), ("DELETE", BASE + "/bot/x")])
def test_integrations_need_a_users_token(standin, method, path):
    answer = standin.request(method, path)
    assert answer.status == 401 and "message" in answer.json()


@pytest.mark.parametrize("spec,status", [
    ({"room": "unknown", "creator": "ada@example.com"}, 404),
    ({"creator": "nobody@example.com"}, 404),
    ({"creator": "ada@example.com", "type": "a/b"}, 400),
    ({"creator": "ada@example.com", "displayName": 4}, 400),
])
def test_bad_integrations_are_refused(standin, world, spec, status):
    _, room, _, _ = world
    answer = standin.admin("POST", "/integrations", {"integrations": [dict({"room": room.id},
                                                                           **spec)]})
    assert answer.status == status, answer
    assert len(standin.admin("GET", "/integrations?room=" + room.id).json()["integrations"]) == 2


def test_the_start_line_names_the_integrations_address(standin):
    assert standin.settings[integrations.SETTING] == standin.base_url + integrations.BASE
