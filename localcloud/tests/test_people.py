"""People: the self user and its rename, the lookup of many ids with Base64
ids and not-found ids, personal meeting room information and its claim, and
the admin seeding of many people."""

import base64
import time
import urllib.parse
import uuid

import pytest

from cloud import people, registration

IDENTITY = people.IDENTITY_BASE
MIROLT = people.MIROLT_BASE + "/people/"
VANTOR = people.VANTOR_BASE + "/meetingInfo/"
PRAVEL = people.PRAVEL_BASE + "/"


class Who:
    def __init__(self, cloud, email):
        self.cloud = cloud
        self.user = cloud.add_user(email)
        self.id = self.user["id"]
        self.token = cloud.token_for(self.id)["access_token"]

    def call(self, method, path, body=None, raw=None):
        if raw is not None:
            return self.cloud.request(method, path, body=raw, token=self.token,
                                      headers={"Content-Type": "application/json"})
        return self.cloud.request(method, path, json_body=body, token=self.token)


@pytest.fixture
def ada(cloud):
    return Who(cloud, "ada@example.com")


@pytest.fixture
def bob(cloud):
    return Who(cloud, "bob@example.com")


def decoded(text):
    return base64.b64decode(text).decode("utf-8")


# -- self user -----------------------------------------------------------------

def test_self_user_and_rename(cloud, ada):
    me = ada.call("GET", IDENTITY + "/users").json()
    assert (me["id"], me["emailAddress"], me["displayName"], me["type"]) == (
        ada.id, "ada@example.com", "ada", "PERSON")
    renamed = ada.call("PATCH", IDENTITY + "/users/user", {"displayName": "Ada L."})
    assert renamed.status == 200 and renamed.json()["displayName"] == "Ada L."
    assert ada.call("GET", IDENTITY + "/users").json()["displayName"] == "Ada L."
    # The new name is everyone's: the lookup of others shows it too.
    found = ada.call("GET", MIROLT + "?showAllTypes=true&id=" + ada.id).json()
    assert found["items"][0]["displayName"] == "Ada L."


@pytest.mark.parametrize("body,raw,status", [
    ({"displayName": ""}, None, 400),
    ({"displayName": "   "}, None, 400),
    ({"displayName": 5}, None, 400),
    ({"displayName": "x" * 257}, None, 400),
    ({}, None, 400),
    (None, "{not json", 400),
    (None, "[]", 400),
])
def test_rename_refuses_bad_bodies(ada, body, raw, status):
    answer = ada.call("PATCH", IDENTITY + "/users/user", body, raw=raw)
    assert answer.status == status and answer.json()["errorCode"] == 1400120
    assert ada.call("GET", IDENTITY + "/users").json()["displayName"] == "ada"


def test_rename_refused_by_the_admin_is_403(cloud, ada):
    assert cloud.admin("POST", "/people/rename", {"user": ada.id, "allowed": False}).status == 200
    refused = ada.call("PATCH", IDENTITY + "/users/user", {"displayName": "Other"})
    assert refused.status == 403 and refused.json()["errorCode"] == 1403120
    cloud.admin("POST", "/people/rename", {"user": ada.id, "allowed": True})
    assert ada.call("PATCH", IDENTITY + "/users/user", {"displayName": "Other"}).status == 200


@pytest.mark.parametrize("method,path", [
    ("GET", IDENTITY + "/users"),
    ("PATCH", IDENTITY + "/users/user"),
    ("GET", MIROLT + "?id=x"),
    ("GET", VANTOR + "x?type=PERSONAL_ROOM&useUriLookup=false"),
    ("POST", PRAVEL + "x@meet.example.test/claim"),
])
def test_people_paths_need_a_user_token(cloud, method, path):
    assert cloud.request(method, path).status == 401
    own = cloud.admin("POST", "/tokens", {"user": cloud.add_user("c@example.com")["id"],
                                          "scope": "Identity:SCIM"}).json()["access_token"]
    assert cloud.request(method, path, token=own).status == 401


# -- lookup of many --------------------------------------------------------

def test_lookup_of_many_ids(cloud, ada, bob):
    unknown = str(uuid.uuid4())
    answer = ada.call("GET", MIROLT + "?showAllTypes=true&id=%s,%s,%s,%s"
                      % (bob.id, unknown, ada.id, bob.id))
    assert answer.status == 200, answer
    body = answer.json()
    assert [decoded(i["id"]).rsplit("/", 1)[1] for i in body["items"]] == [bob.id, ada.id]
    first = body["items"][0]
    assert (first["emails"], first["displayName"], first["type"]) == (
        ["bob@example.com"], "bob", "person")
    assert decoded(first["orgId"]).rsplit("/", 1)[1] == bob.user["org_id"]
    assert [decoded(i).rsplit("/", 1)[1] for i in body["notFoundIds"]] == [unknown]


@pytest.mark.parametrize("query", ["", "?showAllTypes=true", "?id=", "?id=,,"])
def test_lookup_without_ids_is_refused(ada, query):
    answer = ada.call("GET", MIROLT + query)
    assert answer.status == 400 and answer.json()["errorCode"] == 1400120


# -- personal meeting room -------------------------------------------------

def test_personal_room_information_and_claim(cloud, ada, bob):
    info = ada.call("GET", VANTOR + bob.id + "?type=PERSONAL_ROOM&useUriLookup=false")
    assert info.status == 200, info
    assert info.json()["isPmr"] is True and info.json()["owner"] == bob.id
    assert info.json()["sipMeetingUri"] == "bob@" + people.MEET_HOST
    room = "ada.room@meet.example.test"
    cloud.request("DELETE", "/admin/requests", headers={"X-Admin-Token": cloud.admin_token})
    # The name travels percent-encoded and is recorded so.
    claimed = ada.call("POST", PRAVEL + urllib.parse.quote(room, safe="") + "/claim",
                       {"passcode": "1234", "userId": ada.id, "preferred": True})
    assert claimed.status == 200, claimed
    assert claimed.json()["sipMeetingUri"] == room
    [record] = cloud.requests(path_prefix=people.PRAVEL_BASE)
    assert record["path"] == PRAVEL + "ada.room%40meet.example.test/claim"
    mine = bob.call("GET", VANTOR + ada.id + "?type=PERSONAL_ROOM&useUriLookup=false").json()
    assert mine["sipMeetingUri"] == room and "1234" not in str(mine)
    taken = bob.call("POST", PRAVEL + room + "/claim",
                     {"passcode": "1", "userId": bob.id, "preferred": True})
    assert taken.status == 409 and taken.json()["errorCode"] == 1409120


@pytest.mark.parametrize("body,status,code", [
    ({"passcode": "1234", "userId": "other"}, 403, 1403120),
    ({"passcode": "", "userId": "self"}, 400, 1400120),
    ({"passcode": 1234, "userId": "self"}, 400, 1400120),
    ({"passcode": "1234"}, 400, 1400120),
    ({"passcode": "1234", "userId": "self", "preferred": "yes"}, 400, 1400120),
])
def test_claim_refusals(ada, body, status, code):
    body = dict(body)
    if body.get("userId") == "self":
        body["userId"] = ada.id
    elif body.get("userId") == "other":
        body["userId"] = str(uuid.uuid4())
    answer = ada.call("POST", PRAVEL + "room@meet.example.test/claim", body)
    assert answer.status == status and answer.json()["errorCode"] == code


@pytest.mark.parametrize("target,query,status", [
    ("unknown", "?type=PERSONAL_ROOM", 404),
    ("self", "?type=MEETING", 400),
])
def test_personal_room_information_refusals(ada, target, query, status):
    user = str(uuid.uuid4()) if target == "unknown" else ada.id
    assert ada.call("GET", VANTOR + user + query).status == status


def test_registered_addresses_reach_the_people_services(cloud, ada):
    services = cloud.request("POST", registration.GOLTRY_BASE + "/devices", json_body={},
                             token=ada.token).json()["services"]
    for key, path in [("identityLookupServiceUrl", "users"),
                      ("miroltServiceUrl", "people/?showAllTypes=true&id=" + ada.id),
                      ("vantorServiceUrl", "vantors/meetingInfo/%s?type=PERSONAL_ROOM" % ada.id),
                      ("oltrinServiceUrl", "compositions")]:
        url = urllib.parse.urlsplit(services[key].rstrip("/") + "/" + path)
        method = "POST" if key == "oltrinServiceUrl" else "GET"
        answer = ada.call(method, url.path + ("?" + url.query if url.query else ""),
                          {"subjects": []} if method == "POST" else None)
        assert answer.status == 200, (key, answer)
    url = urllib.parse.urlsplit(services["pravelServiceUrl"].rstrip("/") + "/drovikmeetings/r/claim")
    assert ada.call("POST", url.path, {"passcode": "1", "userId": ada.id}).status == 200


# -- admin -----------------------------------------------------------------

def test_seeding_5000_people_with_presence_takes_seconds(cloud, ada):
    answer = cloud.admin("POST", "/people/seed", {"count": 5000, "presence": True})
    assert answer.status == 200, answer
    users = answer.json()["users"]
    assert len(set(users)) == 5000 and answer.json()["seconds"] < 5
    started = time.monotonic()
    found = ada.call("GET", MIROLT + "?showAllTypes=true&id=" + ",".join(users[:100])).json()
    statuses = ada.call("POST", "/oltrin/api/v1/compositions",
                        {"subjects": users[:50]}).json()["statusList"]
    assert time.monotonic() - started < 5
    assert len(found["items"]) == 100 and found["notFoundIds"] == []
    assert all(s["status"] in ("active", "inactive", "dnd", "ooo") and "lastActive" in s
               for s in statuses)


@pytest.mark.parametrize("path,body,status", [
    ("/people/seed", {"count": 0}, 400),
    ("/people/seed", {"count": 20001}, 400),
    ("/people/seed", {"count": 2, "presence": "yes"}, 400),
    ("/people/seed", {"count": 2, "domain": "a@b"}, 400),
    ("/people/rename", {"user": "nobody@example.com", "allowed": False}, 404),
    ("/people/rename", {"user": "ada@example.com", "allowed": "no"}, 400),
])
def test_people_admin_refusals(cloud, ada, path, body, status):
    assert cloud.admin("POST", path, body).status == status
