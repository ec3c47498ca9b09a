"""Vector counters with gaps, flags, retention, and the admin calls that seed
rooms and act as other users."""

import time

import pytest
from jwcrypto import jwe, jwk

from convclient import Person, counter, next_event
from eventclient import KmsClient, Session, make_user, run

FLAGS = "/user/api/v1/apps/flags"


@pytest.fixture
def ada(cloud):
    return Person(cloud, "ada@example.com")


@pytest.fixture
def bob(cloud):
    return Person(cloud, "bob@example.com")


def missing(person, room, dc, counters):
    answer = person.call("GET", "/vectorcounter/activities?conversationID=%s&dc=%s&counters=%s"
                         % (room, dc, ",".join(str(c) for c in counters)))
    assert answer.status == 200, answer
    return answer.json()


def test_burnt_counters_are_reported_unused(cloud, ada, bob):
    room = ada.room([bob])["id"]
    burnt = cloud.admin("POST", "/conversation/counters", {"room": room, "burn": 2}).json()
    assert burnt["burnt"] == [3, 4]
    said = ada.say(room).json()
    assert counter(said) == 5
    body = missing(bob, room, burnt["dataCenter"], range(2, 6))
    assert body["conversationID"] == room and body["dataCenter"] == burnt["dataCenter"]
    entries = body["vectorCounterActivities"]
    assert [(e["counter"], e["isUsed"]) for e in entries] == [
        (2, True), (3, False), (4, False), (5, True)]
    assert entries[3]["activity"]["id"] == said["id"] and "activity" not in entries[1]


def test_withheld_activities_leave_a_gap_only_the_missing_query_fills(cloud, ada, bob):
    room = ada.room([bob])["id"]
    cloud.admin("POST", "/conversation/counters", {"room": room, "withhold": 1})
    hidden = ada.say(room).json()
    shown = ada.say(room).json()
    page = bob.call("GET", "/activities?conversationId=%s&limit=50&maxDate=%d"
                           % (room, 2 ** 52)).json()["items"]
    assert shown["id"] in [a["id"] for a in page] and hidden["id"] not in [a["id"] for a in page]
    dc = shown["vectorCounters"]["sourceDC"]
    [entry] = missing(bob, room, dc, [counter(hidden)])["vectorCounterActivities"]
    assert entry["isUsed"] and entry["activity"]["id"] == hidden["id"]
    # Counters of another data centre, or not taken yet, give nothing.
    assert missing(bob, room, "elsewhere", [1])["vectorCounterActivities"] == []
    assert missing(bob, room, dc, [99])["vectorCounterActivities"] == []


@pytest.mark.parametrize("body,status", [
    ({"state": "flagged"}, 400),
    ({"flag-item": "no-slash", "state": "flagged"}, 400),
    ({"flag-item": "https://x/activities/{id}", "state": "unflagged"}, 400),
    ({"flag-item": "https://x/activities/00000000-0000-4000-8000-000000000000",
      "state": "flagged"}, 404),
])
def test_bad_flags_are_refused(ada, bob, cloud, body, status):
    said = ada.say(ada.room([bob])["id"]).json()
    body = {k: v.format(id=said["id"]) for k, v in body.items()}
    answer = cloud.request("POST", FLAGS, json_body=body, token=bob.token)
    assert answer.status == status, answer


def test_flags_are_kept_per_user_and_announced(cloud, ada, bob):
    room = ada.room([bob])["id"]
    said = ada.say(room).json()
    item = "https://conversation.example/conversation/api/v1/activities/" + said["id"]

    async def scenario():
        async with Session(cloud) as s:
            ws = await s.connect(bob.token)
            from eventclient import receive_event
            assert (await receive_event(ws))["data"]["eventType"] == "halcyn.buffer_state"
            status, flag = await s.call("POST", FLAGS, bob.token,
                                        {"flag-item": item, "state": "flagged"})
            assert status == 200 and flag["flag-item"] == item and flag["state"] == "flagged"
            event = await next_event(ws, "user.app_item")
            assert event["data"]["appData"]["id"] == flag["id"]
            assert event["data"]["action"] != "delete"
            status, listed = await s.call("GET", FLAGS + "?&sinceDate=0", bob.token)
            assert [f["id"] for f in listed["items"]] == [flag["id"]]
            status, others = await s.call("GET", FLAGS + "?&sinceDate=0", ada.token)
            assert others["items"] == []
            async with s.http.delete(s.url(FLAGS + "/" + flag["id"]), ssl=s.ssl,
                                     headers={"Authorization": "Bearer " + bob.token}) as r:
                assert r.status == 204
            gone = await next_event(ws, "user.app_item")
            assert gone["data"]["action"] == "delete"
            await ws.close()
    run(scenario())
    assert cloud.request("DELETE", FLAGS + "/nope", token=bob.token).status == 404


def test_retention_policies_one_and_several(cloud, ada, bob):
    room = ada.room([bob])["id"]
    policy = cloud.admin("POST", "/retention",
                         {"days": 30, "display": [1, 0, 0], "unit": "MONTHS",
                          "rooms": [room]}).json()
    url = policy["retentionUrl"]
    assert policy["retentionDays"] == 30 and policy["status"] == 200
    listed = ada.call("GET", "/conversations/" + room).json()["organizationPolicies"]["items"]
    assert listed[0]["retentionUrl"] == url
    one = cloud.request("GET", url.split(str(cloud.port), 1)[1], token=ada.token).json()
    assert one["retentionDays"] == 30
    several = cloud.request("POST", "/retention/api/v1/organizations", token=ada.token,
                            json_body={"retentionUrls": [url, url + "x"]}).json()["items"]
    assert [(i["retentionUrl"], i["status"]) for i in several] == [(url, 200), (url + "x", 404)]
    assert several[0]["retentionPeriodDisplayUnit"] == "MONTHS"
    assert cloud.admin("POST", "/retention", {"days": 0}).status == 400


def test_seeded_rooms_list_fast_and_decrypt_for_their_member(cloud):
    ada, token, kms_token = make_user(cloud, "ada@example.com")
    started = time.monotonic()
    seeded = cloud.admin("POST", "/conversation/seed",
                         {"user": ada["id"], "rooms": 2000, "activities": 20}).json()
    assert len(seeded["rooms"]) == 2000
    listing = cloud.request("GET", "/conversation/api/v1/conversations?conversationsLimit=2000"
                                   "&sinceDate=0&activitiesLimit=20", token=token)
    rooms = listing.json()["items"]
    # Generous bound: the point is that benchmarks measure the client.
    assert time.monotonic() - started < 30
    assert len(rooms) == 2000 and len(rooms[0]["activities"]["items"]) == 20
    newest = rooms[0]
    assert newest["id"] == seeded["rooms"][-1]
    shell = cloud.request("GET", "/conversation/api/v1/conversations?conversationsLimit=5"
                                 "&sinceDate=0&lastViewableActivityOnly=true"
                                 "&participantsLimit=1&membershipsType=participants",
                          token=token).json()["items"]
    assert len(shell) == 5 and len(shell[0]["activities"]["items"]) == 1
    assert len(shell[0]["participants"]["items"]) == 1
    since = rooms[10]["lastReadableActivityDate"]
    newer = cloud.request("GET", "/conversation/api/v1/conversations?conversationsLimit=100"
                                 "&sinceDate=" + since + "&activitiesLimit=1",
                          token=token).json()["items"]
    assert [r["id"] for r in newer] == [r["id"] for r in rooms[:10]]

    async def decrypt():
        async with Session(cloud) as s:
            client = KmsClient(s, ada, token, kms_token)
            await client.open()
            await client.negotiate()
            answer = await client.ask_one("retrieve", newest["defaultActivityEncryptionKeyUrl"])
            assert answer["status"] == 200, answer
            key = jwk.JWK(**answer["key"]["jwk"])
            await client.close()
            return [plain(newest["displayName"], key)] + [
                plain(a["object"]["displayName"], key) for a in newest["activities"]["items"]]
    texts = run(decrypt())
    assert texts[0] == "Seeded room 2000" and texts[1:3] == ["Message 1", "Message 2"]


def plain(text, key):
    token = jwe.JWE()
    token.deserialize(text, key=key)
    return token.payload.decode("utf-8")


@pytest.mark.parametrize("action,extra", [
    ("post", {"text": "from a peer", "mentions": []}),
    ("share", {"text": "", "files": [{"name": "report.pdf", "url": "https://x/f",
                                      "scr": "eyJ.scr", "fileSize": 12}]}),
])
def test_acting_as_a_peer_posts_encrypted_and_reaches_members(cloud, action, extra):
    ada, token, kms_token = make_user(cloud, "ada@example.com")
    seeded = cloud.admin("POST", "/conversation/seed",
                         {"user": ada["id"], "rooms": 1, "activities": 0}).json()
    room = seeded["rooms"][0]

    async def scenario():
        async with Session(cloud) as s:
            client = KmsClient(s, ada, token, kms_token)
            await client.open()
            status, made = await s.admin("POST", "/conversation/act",
                                         dict(extra, user=seeded["peer"], action=action,
                                              room=room))
            assert status == 200, made
            from eventclient import receive_event
            event = await receive_event(client.ws)
            assert event["data"]["eventType"] == "conversation.activity"
            assert event["alertType"] == "full"
            assert event["data"]["activity"]["id"] == made["id"]
            assert any(k.startswith("data.activity.target.") for k in event["headers"])
            await client.negotiate()
            answer = await client.ask_one("retrieve", made["encryptionKeyUrl"])
            key = jwk.JWK(**answer["key"]["jwk"])
            await client.close()
            return made, key
    made, key = run(scenario())
    assert made["verb"] == action
    if action == "post":
        assert plain(made["object"]["displayName"], key) == "from a peer"
    else:
        assert plain(made["object"]["files"]["items"][0]["displayName"], key) == "report.pdf"


def test_acting_as_a_peer_acknowledges_deletes_and_flags(cloud, ada, bob):
    room = ada.room([bob])["id"]
    said = ada.say(room).json()
    act = lambda **body: cloud.admin("POST", "/conversation/act", body)  # noqa: E731
    assert act(user=bob.id, action="acknowledge", room=room, activity=said["id"]).status == 200
    seen = ada.call("GET", "/conversations/" + room).json()["participants"]["items"]
    assert "lastSeenActivityDate" in next(p for p in seen if p["id"] == bob.id)["roomProperties"]
    flag = act(user=bob.id, action="flag", room=room, activity=said["id"]).json()
    assert flag["state"] == "flagged"
    assert act(user=bob.id, action="unflag", flag=flag["id"]).status == 200
    assert act(user=bob.id, action="delete", room=room, activity=said["id"]).status == 403
    assert act(user=ada.id, action="delete", room=room, activity=said["id"]).status == 200
    assert act(user=bob.id, action="typing", room=room, typing=False).status == 200
    assert act(user=bob.id, action="dance", room=room).status == 400
    outsider = Person(cloud, "eve@example.com")
    assert act(user=outsider.id, action="post", room=room, text="x").status == 404


def test_admin_conversation_calls_need_the_admin_token(cloud):
    for path in ("/admin/conversation/seed", "/admin/conversation/act",
                 "/admin/conversation/counters", "/admin/retention"):
        assert cloud.request("POST", path, json_body={}).status == 401


@pytest.mark.parametrize("rule,status,content_type,check", [
    ({"non_json": True}, 200, "text/html", lambda body: not body.startswith(b"{")),
    ({"json": {"items": "not a list"}}, 200, "application/json",
     lambda body: body == b'{"items": "not a list"}'),
    ({"json": [1, 2], "status": 201}, 201, "application/json", lambda body: body == b"[1, 2]"),
    ({"unauthorized": True}, 401, "application/json", lambda body: b"message" in body),
])
def test_injected_answers_on_a_conversation_path_come_once(cloud, ada, rule, status,
                                                           content_type, check):
    path = "/conversation/api/v1/conversations"
    cloud.fail(path=path, method="GET", **rule)
    answer = cloud.request("GET", path, token=ada.token)
    assert answer.status == status
    assert answer.headers["Content-Type"].startswith(content_type)
    assert check(answer.body)
    if status == 401:
        assert answer.headers["WWW-Authenticate"].startswith("Bearer")
    # "times" defaults to 1: the next request gets the real answer.
    assert cloud.request("GET", path, token=ada.token).json() == {"items": []}


@pytest.mark.parametrize("rule", [{"non_json": "yes"}, {"unauthorized": 1}])
def test_malformed_injection_rules_are_refused(cloud, rule):
    assert cloud.admin("POST", "/failures", dict(rule, path="/x")).status == 400


def test_feature_toggles_are_set_for_everyone_or_per_user(cloud, ada, bob):
    def features(who):
        answer = cloud.request("POST", "/goltry/api/v1/devices", token=who.token,
                               json_body={"deviceName": "test", "deviceType": "DESKTOP"})
        assert answer.status == 200, answer
        return {t["key"]: t["val"] for t in answer.json()["features"]["developer"]}

    set_toggle = lambda **body: cloud.admin("POST", "/features", body)  # noqa: E731
    assert set_toggle(key="desktop-vector-clocks-enabled", val="true").status == 200
    assert set_toggle(user=bob.id, key="desktop-vector-clocks-enabled", val="false").status == 200
    assert set_toggle(user=bob.id, key="desktop-flags", val="true").status == 200
    assert features(ada) == {"desktop-vector-clocks-enabled": "true"}
    assert features(bob) == {"desktop-vector-clocks-enabled": "false", "desktop-flags": "true"}
    assert set_toggle(user=bob.id, key="desktop-vector-clocks-enabled", val=None).status == 200
    assert features(bob)["desktop-vector-clocks-enabled"] == "true"
    assert set_toggle(key="desktop-flags", val=True).status == 400
    assert set_toggle(user="nobody@example.com", key="k", val="v").status == 404


@pytest.mark.parametrize("body,status", [
    ({"rooms": 0}, 400),
    ({"rooms": 10000, "activities": 500}, 400),
    ({"rooms": 1, "activities": "many"}, 400),
    ({"rooms": 1, "peer": "nobody@example.com"}, 404),
    ({"rooms": 1, "peers": 0}, 400),
])
def test_bad_seeding_calls_are_refused(cloud, ada, body, status):
    assert cloud.admin("POST", "/conversation/seed", dict(body, user=ada.id)).status == status


def test_seeded_rooms_take_their_peers_in_turn(cloud, ada):
    seeded = cloud.admin("POST", "/conversation/seed",
                         {"user": ada.id, "rooms": 5, "activities": 2, "peers": 2}).json()
    assert len(seeded["peers"]) == 2 and seeded["peer"] == seeded["peers"][0]
    rooms = ada.call("GET", "/conversations?conversationsLimit=10&activitiesLimit=2").json()
    others = [[p["id"] for p in r["participants"]["items"] if p["id"] != ada.id][0]
              for r in reversed(rooms["items"])]
    assert others == [seeded["peers"][i % 2] for i in range(5)]
    first = reversed(rooms["items"]).__next__()["activities"]["items"]
    assert [a["actor"]["id"] for a in first] == [seeded["peers"][0], ada.id]
