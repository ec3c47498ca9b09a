"""The search service: directory searches and the encrypted message search
over the caller's rooms."""

import json

import pytest
from jwcrypto import jwe, jwk
from jwcrypto.common import json_encode

from cloud import convstore, search
from inprocess import standin, standin_session  # noqa: F401

DIRECTORY = search.BASE + "/directory"
SEARCH = search.BASE + "/search"


def seal(text, key):
    token = jwe.JWE(text.encode("utf-8"), protected=json_encode({"alg": "dir", "enc": "A256GCM"}))
    token.add_recipient(jwk.JWK(**key["jwk"]))
    return token.serialize(compact=True)


def people_body(query, **extra):
    return dict({"queryString": query, "limit": 120, "includeRooms": False,
                 "includePeople": True, "includeRobots": False, "searchEmailField": True},
                **extra)


@pytest.fixture
def directory(standin):
    ada = standin.add_user("countess@example.com", name="Ada Lovelace")
    token = standin.token_for(ada["id"])["access_token"]
    standin.add_user("charles@example.com", name="Charles Babbage")
    standin.add_user("mary@example.com", name="Mary Somerville")
    answer = standin.admin("POST", "/search/directory", {"entries": [
        {"id": "r1", "type": "MACHINE", "machineType": "ROBOT", "name": "Babbage Bot",
         "email": "bot@example.com", "orgId": "o1"},
        {"id": "d1", "type": "MACHINE", "machineType": "LYRA_SPACE", "name": "Babbage Room",
         "description": "third floor", "email": "room@example.com", "orgId": "o1"}]})
    assert answer.status == 200, answer
    return token


@pytest.mark.parametrize("body,ids", [
    (people_body("bab"), ["charles@example.com"]),
    (people_body("BAB", includeRobots=True), ["bot@example.com", "charles@example.com"]),
    (people_body("coun"), ["countess@example.com"]),
    (people_body("coun", searchEmailField=False), []),
    (people_body("love"), ["countess@example.com"]),
    (people_body("som"), ["mary@example.com"]),
    (people_body("abb"), []),
    (people_body(""), []),
    (people_body("m", limit=1), ["mary@example.com"]),
    ({"queryString": "bab", "limit": 20, "includeRooms": False, "includePeople": False,
      "includeRobots": True, "searchEmailField": False}, ["bot@example.com"]),
    ({"queryString": "bab", "limit": 20, "includeRooms": True, "includePeople": False,
      "includeMyBots": False, "searchEmailField": False}, ["room@example.com"]),
])
def test_directory(standin, directory, body, ids):
    answer = standin.request("POST", DIRECTORY, json_body=body, token=directory)
    assert answer.status == 200, answer
    found = answer.json()
    assert [e.get("emailAddress") or e.get("email") for e in found] == ids
    for entry in found:
        if entry.get("type") == "PERSON":
            assert entry["id"] and entry["displayName"] and entry["orgId"]


@pytest.mark.parametrize("path", [DIRECTORY, SEARCH])
@pytest.mark.parametrize("body", [
    b"{", b"[]", b"", json.dumps({"queryString": 3, "limit": 1}).encode(),
    json.dumps({"queryString": "a", "limit": "1", "includePeople": True}).encode(),
    json.dumps({"queryString": "a", "limit": 1, "includePeople": "yes"}).encode(),
    json.dumps({"searchEncryptionKeyUrl": "kms://x", "limit": 10}).encode(),
    json.dumps({"searchEncryptionKeyUrl": "kms://x", "limit": "ten"}).encode(),
    json.dumps({"searchEncryptionKeyUrl": "kms://x", "limit": "1", "sharedIn": "r"}).encode(),
    json.dumps({"searchEncryptionKeyUrl": "kms://x", "limit": "1", "endDate": "soon"}).encode(),
])
def test_malformed_search_bodies_are_refused(standin, path, body):
    _, token = standin.user("ada@example.com")
    answer = standin.request("POST", path, body=body, token=token,
                             headers={"Content-Type": "application/json"})
    assert answer.status == 400, answer
    assert answer.json()["errorCode"] == 1400020 and answer.json()["message"]


@pytest.mark.parametrize("path", [DIRECTORY, SEARCH])
def test_search_needs_a_token(standin, path):
    assert standin.request("POST", path, json_body={}).status == 401


@pytest.fixture
def rooms(standin):
    """Ada and Bob share a room; Bob and Eve another; each room has its own
    key; Ada has a search key."""
    ada, ada_token = standin.user("ada@example.com")
    bob, bob_token = standin.user("bob@example.com")
    eve, _ = standin.user("eve@example.com")
    shared, other = standin.room(ada, bob), standin.room(bob, eve)
    shared_key, other_key = standin.key(ada, [bob]), standin.key(bob, [eve])
    search_key = standin.key(ada)
    made = {}
    for name, room, actor, key, verb, obj in [
        ("hello", shared, ada, shared_key, "post", {"displayName": "Hello Bob"}),
        ("rich", shared, bob, shared_key, "post", {"displayName": "x", "content": "<b>budget</b> draft"}),
        ("file", shared, bob, shared_key, "share", {"displayName": "see",
                                                     "files": {"items": [{"displayName": "Budget.xlsx"}]}}),
        ("secret", other, eve, other_key, "post", {"displayName": "budget for bob"}),
    ]:
        texts = {k: seal(v, key) if isinstance(v, str) else v for k, v in obj.items()}
        if "files" in obj:
            texts["files"] = {"items": [{"objectType": "file", "displayName":
                                         seal(obj["files"]["items"][0]["displayName"], key)}]}
        made[name] = standin.activity(room, actor, verb, dict(texts, objectType="comment"),
                                      key["uri"])
    return {"ada": (ada, ada_token), "bob": (bob, bob_token), "shared": shared,
            "other": other, "search_key": search_key, "made": made}


def message_search(standin, rooms, query, token=None, **extra):
    body = dict({"searchEncryptionKeyUrl": rooms["search_key"]["uri"], "limit": "50"}, **extra)
    if query is not None:
        body["query"] = seal(query, rooms["search_key"])
    return standin.request("POST", SEARCH, json_body=body, token=token or rooms["ada"][1])


@pytest.mark.parametrize("query,extra,names", [
    ("budget", {}, ["file", "rich"]),
    ("BUDGET.X", {}, ["file"]),
    ("hello", {}, ["hello"]),
    ("nothing", {}, []),
    (None, {}, ["file", "rich", "hello"]),
    (None, {"limit": "1"}, ["file"]),
    ("budget", {"types": ["content"]}, ["file"]),
    (None, {"sharedBy": ["self"]}, ["hello"]),
])
def test_message_search_matches_decrypted_texts_of_the_callers_rooms(
        standin, rooms, query, extra, names):
    if extra.get("sharedBy") == ["self"]:
        extra = {"sharedBy": [rooms["ada"][0]["id"]]}
    answer = message_search(standin, rooms, query, **extra)
    assert answer.status == 200, answer
    items = answer.json()["activities"]["items"]
    assert [a["id"] for a in items] == [rooms["made"][n].id for n in names]
    # Answered as stored: still encrypted.
    assert items == [rooms["made"][n].data for n in names]


def test_message_search_bounds_by_date_and_room(standin, rooms):
    made = rooms["made"]
    before = convstore.iso(made["file"].published)
    answer = message_search(standin, rooms, None, endDate=before)
    assert [a["id"] for a in answer.json()["activities"]["items"]] == [made["rich"].id, made["hello"].id]
    answer = message_search(standin, rooms, None, startDate=before)
    assert [a["id"] for a in answer.json()["activities"]["items"]] == [made["file"].id]
    answer = message_search(standin, rooms, "budget", sharedIn=[rooms["shared"].id])
    assert len(answer.json()["activities"]["items"]) == 2


@pytest.mark.parametrize("case,status,code", [
    ("other room", 404, 1404001),
    ("unknown room", 404, 1404001),
    ("unknown key", 404, 1404020),
    ("someone else's key", 403, 1403020),
    ("plain query", 400, 1400021),
    ("query under another key", 400, 1400021),
])
def test_message_search_refusals(standin, rooms, case, status, code):
    body = {"searchEncryptionKeyUrl": rooms["search_key"]["uri"], "limit": "5",
            "query": seal("budget", rooms["search_key"])}
    token = rooms["ada"][1]
    if case == "other room":
        body["sharedIn"] = [rooms["other"].id]
    elif case == "unknown room":
        body["sharedIn"] = ["00000000-0000-0000-0000-000000000000"]
    elif case == "unknown key":
        body["searchEncryptionKeyUrl"] = "kms://localcloud/keys/none"
    elif case == "someone else's key":
        token = rooms["bob"][1]
    elif case == "plain query":
        body["query"] = "budget"
    elif case == "query under another key":
        body["query"] = seal("budget", standin.key(rooms["ada"][0]))
    answer = standin.request("POST", SEARCH, json_body=body, token=token)
    assert answer.status == status and answer.json()["errorCode"] == code, answer


def test_admin_directory_entries_are_checked(standin):
    answer = standin.admin("POST", "/search/directory", {"entries": [{"id": "x"}]})
    assert answer.status == 400
    assert standin.request("POST", "/admin/search/directory", json_body={"entries": []}).status == 401
