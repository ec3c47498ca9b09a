"""The conversation service: rooms, activities and the rules it enforces."""

import uuid

import pytest

from convclient import Person, counter, person, room_obj


@pytest.fixture
def ada(cloud):
    return Person(cloud, "ada@example.com")


@pytest.fixture
def bob(cloud):
    return Person(cloud, "bob@example.com")


@pytest.fixture
def eve(cloud):
    return Person(cloud, "eve@example.com")


def error_of(answer, status, code):
    assert answer.status == status, answer
    body = answer.json()
    assert body["errorCode"] == code and isinstance(body["message"], str), body
    return body


def test_a_new_room_lists_its_people_and_numbers_its_activities(ada, bob):
    room = ada.room([bob], displayName="eyJ.title", encryptionKeyUrl="kms://k/1",
                    defaultActivityEncryptionKeyUrl="kms://k/1")
    assert room["objectType"] == "conversation"
    assert [p["id"] for p in room["participants"]["items"]] == [ada.id, bob.id]
    assert room["displayName"] == "eyJ.title" and "JOINED" in room["tags"]
    items = room["activities"]["items"]
    assert [a["verb"] for a in items] == ["create", "add"]
    assert [counter(a) for a in items] == [1, 2]
    assert room["vantorUrl"].endswith("/" + room["id"])
    # The other member sees it in the room list.
    listed = bob.call("GET", "/conversations?conversationsLimit=10&sinceDate=0"
                             "&activitiesLimit=5").json()["items"]
    assert [r["id"] for r in listed] == [room["id"]]


def test_one_to_one_rooms_are_unique_and_found_by_the_other_person(ada, bob):
    room = ada.room([bob], one_to_one=True)
    assert "ONE_ON_ONE" in room["tags"]
    error_of(ada.create_room([bob], one_to_one=True), 409, 1409001)
    error_of(bob.create_room([ada], one_to_one=True), 409, 1409001)
    found = bob.call("GET", "/conversations/user/%s?activitiesLimit=20&latestActivity=true"
                            "&includeConvWithDeletedUserUUID=true" % ada.id)
    assert found.status == 200 and found.json()["id"] == room["id"]


def test_a_repeated_creation_answers_the_room_already_made(ada, bob):
    temp = str(uuid.uuid4())
    first = ada.room([bob], temp_id=temp)
    again = ada.room([bob], temp_id=temp)
    assert again["id"] == first["id"]


@pytest.mark.parametrize("method,path", [
    ("GET", "/conversations/{room}?activitiesLimit=5"),
    ("GET", "/activities?conversationId={room}&limit=5&maxDate=0"),
    ("GET", "/vectorcounter/activities?conversationID={room}&dc=x&counters=1"),
    ("GET", "/conversations/user/{ada}?activitiesLimit=5"),
    ("PUT", "/conversations/{room}/space"),
])
def test_non_members_learn_nothing_of_a_room(ada, bob, eve, method, path):
    room = ada.room([bob], one_to_one=True)
    answer = eve.call(method, path.format(room=room["id"], ada=ada.id))
    assert answer.status == 404, answer
    if "/space" not in path:
        error_of(answer, 404, 1404001)


@pytest.mark.parametrize("send", [
    lambda eve, room: eve.say(room),
    lambda eve, room: eve.post("acknowledge", room, {"objectType": "activity",
                                                     "id": str(uuid.uuid4())}),
    lambda eve, room: eve.post("add", room, person(eve.id)),
    lambda eve, room: eve.post("hide", obj=room_obj(room)),
    lambda eve, room: eve.call("POST", "/status/typing",
                               {"conversationId": room, "eventType": "status.start_typing"}),
])
def test_non_members_cannot_act_in_a_room(ada, bob, eve, send):
    room = ada.room([bob])
    error_of(send(eve, room["id"]), 404, 1404001)
    assert len(ada.call("GET", "/conversations/%s?activitiesLimit=50" % room["id"])
               .json()["activities"]["items"]) == 2


@pytest.mark.parametrize("path,raw", [
    ("/activities", "{not json"),
    ("/activities", "[1, 2]"),
    ("/activities", '{"objectType": "activity"}'),
    ("/activities", '{"objectType": "activity", "verb": "dance", "actor": {"id": "x"}}'),
    ("/conversations", '{"objectType": "conversation"}'),
    ("/conversations", '{"objectType": "conversation", "activities": {"items": [{"verb": "add"}]}}'),
    ("/bulk_activities_fetch", '{"activityUrls": "nope"}'),
    ("/users?shouldCreateUsers=true", '{"email": "x@y.z"}'),
    ("/status/typing", '{"eventType": "status.dancing"}'),
])
def test_malformed_bodies_get_400_with_an_error_code(ada, path, raw):
    error_of(ada.call("POST", path, raw=raw), 400, 1400006)


@pytest.mark.parametrize("build", [
    # No object where one is needed.
    lambda a, room: a.activity("post", room),
    # A comment without its text.
    lambda a, room: a.activity("post", room, {"objectType": "comment"}),
    # Someone else as actor.
    lambda a, room: dict(a.activity("post", room, {"objectType": "comment",
                                                   "displayName": "x"}),
                         actor=person(str(uuid.uuid4()))),
    # A share posted to activities rather than content.
    lambda a, room: a.activity("share", room, {"objectType": "content"}),
    lambda a, room: a.activity("tag", room, dict(room_obj(room), tags=["PINK"])),
    lambda a, room: a.activity("update", room, {"objectType": "conversation"}),
])
def test_malformed_activities_get_400(ada, bob, build):
    room = ada.room([bob])
    error_of(ada.call("POST", "/activities", build(ada, room["id"])), 400, 1400006)


def test_queries_with_bad_numbers_get_400(ada, bob):
    room = ada.room([bob])
    for path in ("/conversations?conversationsLimit=lots",
                 "/activities?conversationId=%s&limit=-1&maxDate=0" % room["id"],
                 "/activities?conversationId=%s&limit=5&maxDate=yesterday" % room["id"],
                 "/vectorcounter/activities?conversationID=%s&dc=x&counters=1,b" % room["id"]):
        error_of(ada.call("GET", path), 400, 1400006)


def test_a_repeated_post_answers_the_activity_already_made(ada, bob):
    room = ada.room([bob])
    temp = str(uuid.uuid4())
    first = ada.say(room["id"], temp_id=temp).json()
    again = ada.say(room["id"], temp_id=temp).json()
    assert again["id"] == first["id"] and again["clientTempId"] == temp
    assert counter(again) == counter(first) == 3
    # The same clientTempId from someone else is another activity.
    other = bob.say(room["id"], temp_id=temp).json()
    assert other["id"] != first["id"] and counter(other) == 4


LOCKED_CHANGES = [
    ("add", lambda r, a, b, e: a.post("add", r, person(e.id))),
    ("remove", lambda r, a, b, e: a.post("leave", r, person(b.id))),
    ("title", lambda r, a, b, e: a.post("update", r, {"objectType": "conversation",
                                                     "displayName": "new", "id": r})),
    ("moderator", lambda r, a, b, e: a.post("assignModerator", r, person(a.id))),
    ("unlock", lambda r, a, b, e: a.post("unlock", r, room_obj(r))),
]


@pytest.mark.parametrize("name,change", LOCKED_CHANGES)
def test_in_a_locked_room_only_moderators_change_it(ada, bob, eve, name, change):
    room = bob.room([ada])
    assert bob.post("lock", room["id"], room_obj(room["id"])).status == 200
    error_of(change(room["id"], ada, bob, eve), 403, 1403001)
    # Made moderator, the same change goes through.
    assert bob.post("assignModerator", room["id"], person(ada.id)).status == 200
    assert change(room["id"], ada, bob, eve).status == 200


def test_in_a_locked_room_anyone_may_still_post_and_leave(ada, bob):
    room = bob.room([ada])
    bob.post("lock", room["id"], room_obj(room["id"]))
    assert ada.say(room["id"]).status == 200
    assert ada.post("leave", room["id"], person(ada.id)).status == 200
    error_of(ada.say(room["id"]), 404, 1404001)


def test_people_come_and_go(ada, bob, eve):
    room = ada.room([bob])
    assert ada.post("add", room["id"], person(eve.id)).status == 200
    error_of(ada.post("add", room["id"], person(eve.id)), 409, 1409001)
    assert ada.post("leave", room["id"], person(eve.id)).status == 200
    error_of(ada.post("leave", room["id"], person(eve.id)), 409, 1409001)
    # The removed person finds it among the rooms left.
    left = eve.call("GET", "/conversations/left?conversationsLimit=10").json()["items"]
    assert [r["id"] for r in left] == [room["id"]] and "JOINED" not in left[0]["tags"]
    assert eve.call("GET", "/conversations?conversationsLimit=10&sinceDate=").json()["items"] == []


@pytest.mark.parametrize("verb,obj_tags,expect_in,expect_out", [
    ("favorite", None, {"FAVORITE"}, set()),
    ("mute", None, {"MUTED"}, set()),
    ("tag", ["MENTION_NOTIFICATIONS_OFF"], {"MENTION_NOTIFICATIONS_OFF"}, set()),
    ("tag", ["MESSAGE_NOTIFICATIONS_ON"], {"MESSAGE_NOTIFICATIONS_ON"},
     {"MESSAGE_NOTIFICATIONS_OFF"}),
])
def test_personal_tags_belong_to_the_one_who_set_them(ada, bob, verb, obj_tags,
                                                      expect_in, expect_out):
    room = ada.room([bob])
    rid = room["id"]
    ada.post("tag", rid, dict(room_obj(rid), tags=["MESSAGE_NOTIFICATIONS_OFF"]))
    obj = room_obj(rid) if obj_tags is None else dict(room_obj(rid), tags=obj_tags)
    assert ada.post(verb, rid, obj).status == 200
    mine = set(ada.call("GET", "/conversations/" + rid).json()["tags"])
    theirs = set(bob.call("GET", "/conversations/" + rid).json()["tags"])
    assert expect_in <= mine and not (expect_out & mine)
    assert not (expect_in & theirs)


def test_hide_and_title_change(ada, bob):
    room = ada.room([bob])
    rid = room["id"]
    assert ada.post("hide", obj=room_obj(rid)).status == 200
    assert "HIDDEN" in ada.call("GET", "/conversations/" + rid).json()["tags"]
    answer = bob.post("update", rid, {"objectType": "conversation", "displayName": "eyJ.new",
                                     "id": rid}, encryptionKeyUrl="kms://k/2")
    assert answer.status == 200 and answer.json()["verb"] == "update"
    seen = ada.call("GET", "/conversations/" + rid).json()
    assert seen["displayName"] == "eyJ.new" and seen["encryptionKeyUrl"] == "kms://k/2"


def test_delete_leaves_a_tombstone_and_only_the_sender_or_a_moderator_may(ada, bob, eve):
    room = ada.room([bob, eve])
    rid = room["id"]
    message = ada.say(rid).json()
    error_of(bob.post("delete", rid, {"objectType": "activity", "id": message["id"]}),
             403, 1403001)
    deleted = ada.post("delete", rid, {"objectType": "activity", "id": message["id"]})
    assert deleted.status == 200
    assert deleted.json()["object"] == {"objectType": "activity", "id": message["id"],
                                        "verb": "tombstone"}
    items = bob.call("GET", "/activities?conversationId=%s&limit=50&maxDate=%d"
                            % (rid, 2 ** 52)).json()["items"]
    stored = next(a for a in items if a["id"] == message["id"])
    assert stored["verb"] == "tombstone" and "displayName" not in stored["object"]
    error_of(ada.post("delete", rid, {"objectType": "activity", "id": message["id"]}),
             404, 1404001)


def test_activity_pages_by_max_date_and_around_a_date(ada, bob):
    room = ada.room([bob])
    rid = room["id"]
    said = [ada.say(rid, "m%d" % i).json() for i in range(10)]
    from cloud.convstore import parse_time
    times = [parse_time(a["published"]) for a in said]
    page = ada.call("GET", "/activities?conversationId=%s&limit=3&maxDate=%d"
                           "&personRefresh=true&uuidEntryFormat=true" % (rid, times[5]))
    assert [a["id"] for a in page.json()["items"]] == [a["id"] for a in said[2:5]]
    around = ada.call("GET", "/activities?conversationId=%s&midDate=%d&limit=4"
                             % (rid, times[5])).json()["items"]
    assert [a["id"] for a in around] == [a["id"] for a in said[4:8]]


def test_mentions_of_the_caller_since_a_date(ada, bob):
    room = ada.room([bob])
    ada.say(room["id"], "plain")
    first = ada.say(room["id"], "hey bob", mentions=[bob.id]).json()
    second = ada.say(room["id"], "bob again", mentions=[bob.id]).json()
    found = bob.call("GET", "/mentions?&sinceDate=0&limit=50").json()["items"]
    assert [a["id"] for a in found] == [first["id"], second["id"]]
    since = bob.call("GET", "/mentions?&sinceDate=%s&limit=50" % first["published"])
    assert [a["id"] for a in since.json()["items"]] == [second["id"]]
    assert ada.call("GET", "/mentions?&sinceDate=0&limit=50").json()["items"] == []


def test_bulk_fetch_answers_each_address_on_its_own(ada, bob, eve):
    room = ada.room([bob])
    other = eve.room([])
    mine = ada.say(room["id"]).json()
    hidden = eve.say(other["id"]).json()
    base = "https://conversation.example/conversation/api/v1/activities/"
    answer = bob.call("POST", "/bulk_activities_fetch",
                      {"activityUrls": [base + mine["id"], base + hidden["id"], "nonsense"]})
    statuses = answer.json()["multistatus"]
    assert [s["status"] for s in statuses] == [200, 404, 404]
    assert statuses[0]["data"]["activity"]["id"] == mine["id"]


def test_user_lookup_by_address_makes_missing_users_when_asked(ada, bob):
    answer = ada.call("POST", "/users?shouldCreateUsers=true",
                      [{"email": "bob@example.com"}, {"email": "new@example.com"}])
    body = answer.json()
    assert body["bob@example.com"]["id"] == bob.id
    assert body["new@example.com"]["id"]
    assert ada.call("POST", "/users", [{"email": "other@example.com"}]).json() == {}


def test_meeting_information_at_the_rooms_call_address(cloud, ada, bob, eve):
    room = ada.room([bob])
    path = room["vantorUrl"].split(str(cloud.port), 1)[1] + "/meetingInfo"
    answer = cloud.request("PUT", path, token=bob.token)
    info = answer.json()
    assert answer.status == 200 and info["meetingNumber"] and info["sipMeetingUri"]
    assert info["globalDialInNumbers"][1]["tollfree"] is True
    assert cloud.request("PUT", path, token=eve.token).status == 404


def test_requests_need_a_user_token(cloud, ada):
    assert cloud.request("GET", "/conversation/api/v1/conversations").status == 401


@pytest.mark.parametrize("verb,obj", [
    ("acknowledge", None),
    ("update", {"objectType": "conversation", "displayName": "eyJ.t"}),
    ("lock", "room"),
])
def test_any_repeated_activity_answers_the_first(ada, bob, verb, obj):
    room = ada.room([bob])["id"]
    if obj is None:
        obj = {"objectType": "activity", "id": ada.say(room).json()["id"]}
    elif obj == "room":
        obj = room_obj(room)
    temp = str(uuid.uuid4())
    first = ada.post(verb, room, obj, clientTempId=temp)
    again = ada.post(verb, room, obj, clientTempId=temp)
    assert first.status == again.status == 200, (first, again)
    assert again.json()["id"] == first.json()["id"]


def test_personal_activities_take_no_counter_and_stay_with_their_actor(ada, bob):
    room = ada.room([bob])["id"]
    favourite = ada.post("favorite", room, room_obj(room)).json()
    assert "vectorCounters" not in favourite
    said = ada.say(room).json()
    assert counter(said) == 3
    page = "/activities?conversationId=%s&limit=50&maxDate=%d" % (room, 2 ** 52)
    assert favourite["id"] in [a["id"] for a in ada.call("GET", page).json()["items"]]
    assert favourite["id"] not in [a["id"] for a in bob.call("GET", page).json()["items"]]


def test_after_leaving_a_one_to_one_room_a_new_one_can_be_made(ada, bob):
    first = ada.room([bob], one_to_one=True)["id"]
    assert ada.post("leave", first, person(ada.id)).status == 200
    # Bob is still in the first room: his creation conflicts, Ada's does not.
    error_of(bob.create_room([ada], one_to_one=True), 409, 1409001)
    second = ada.room([bob], one_to_one=True)["id"]
    assert second != first
    found = ada.call("GET", "/conversations/user/%s?activitiesLimit=1" % bob.id).json()
    assert found["id"] == second
    found = bob.call("GET", "/conversations/user/%s?activitiesLimit=1" % ada.id).json()
    assert found["id"] == second


def test_the_clients_own_token_gets_403(cloud):
    token = cloud.request("POST", "/zorv/oauth2/v1/access_token", headers={
        "Content-Type": "application/x-www-form-urlencoded"},
        body="grant_type=client_credentials&client_id=%s&client_secret=%s&scope=teliq:all" % (
            cloud.settings["clientId"], cloud.settings["clientSecret"]))
    assert token.status == 200, token
    answer = cloud.request("GET", "/conversation/api/v1/conversations",
                           token=token.json()["access_token"])
    error_of(answer, 403, 1403000)


def test_room_picture_and_team_moves(ada, bob):
    room = ada.room([bob])["id"]
    picture = {"objectType": "content", "contentCategory": "images", "files": {"items": [
        {"objectType": "file", "mimeType": "image/png", "fileSize": 10, "scr": "eyJ.scr",
         "url": "https://127.0.0.2/x"}]}}
    assert bob.post("assign", room, picture, encryptionKeyUrl="kms://k/9").status == 200
    seen = ada.call("GET", "/conversations/" + room).json()
    assert seen["avatar"]["files"]["items"][0]["scr"] == "eyJ.scr"
    assert seen["avatarEncryptionKeyUrl"] == "kms://k/9"
    assert bob.post("unassign", room, {"objectType": "content"}).status == 200
    assert "avatar" not in ada.call("GET", "/conversations/" + room).json()
    error_of(bob.post("assign", room, {"objectType": "content"}), 400, 1400006)

    team = str(uuid.uuid4())
    move = dict(room_obj(room), encryptionKeyUrl="kms://k/1", displayName="eyJ.t")
    moved = ada.call("POST", "/activities", dict(ada.activity("add", obj=move),
                                                 target={"objectType": "team", "id": team}))
    assert moved.status == 200 and moved.json()["target"]["id"] == team
    assert ada.call("GET", "/conversations/" + room).json()["team"]["id"] == team
    back = ada.call("POST", "/activities", dict(ada.activity("remove", obj=move),
                                                target={"objectType": "team", "id": team}))
    assert back.status == 200
    assert "team" not in ada.call("GET", "/conversations/" + room).json()
