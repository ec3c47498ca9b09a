"""The calendar service: meetings in pages and one by one, sealed under each
meeting's key, and the calendar.meeting events."""

import asyncio

import pytest
from jwcrypto import jwe, jwk

from cloud import kms, meetings
from eventclient import Session, receive_event, run
from inprocess import standin, standin_session  # noqa: F401

LIST = meetings.BASE + "/calendarEvents"


def opened(standin, key_uri, text):
    key = standin.do(lambda: kms.service_of(standin.app).keys[key_uri]["jwk"])
    token = jwe.JWE()
    token.deserialize(text, key=jwk.JWK(**key))
    return token.payload.decode("utf-8")


def seed(standin, user, **body):
    answer = standin.admin("POST", "/calendar/meetings", dict(body, user=user["id"]))
    assert answer.status == 200, answer
    return answer.json()["meetings"]


@pytest.fixture
def people(standin):
    return standin.user("ada@example.com"), standin.user("bob@example.com"), \
        standin.user("eve@example.com")


@pytest.mark.parametrize("query,count,first", [
    ("offset=0&max=100", 100, 0),
    ("offset=200&max=100", 50, 200),
    ("offset=250&max=100", 0, None),
    ("offset=10&max=0", 0, None),
    ("offset=0&max=1000", 250, 0),
])
def test_pages_follow_the_start_order(standin, people, query, count, first):
    (ada, token), _, _ = people
    ids = seed(standin, ada, generate=250)
    answer = standin.request("GET", LIST + "?" + query, token=token)
    assert answer.status == 200, answer
    items = answer.json()["items"]
    assert len(items) == count
    if count:
        assert [m["id"] for m in items] == ids[first:first + count]
        starts = [m["start"] for m in items]
        assert starts == sorted(starts)


def test_a_meeting_is_sealed_under_its_own_key_that_its_people_may_read(standin, people):
    (ada, token), (bob, bob_token), (eve, _) = people
    room = standin.room(ada, bob)
    [meeting_id] = seed(standin, ada, meetings=[{
        "subject": "Budget", "notes": "Bring numbers", "location": "Room 4",
        "spaceURL": "https://example.invalid/space", "start": "2027-03-01T10:00:00.000Z",
        "durationMinutes": 45, "room": room.id, "reminderSupportType": "SERVICE",
        "isRecurring": True, "seriesId": "s1", "callURI": "sip:budget@example.invalid",
        "links": [{"href": "https://example.invalid/x", "rel": "web"}],
        "invitees": [{"user": bob["email"], "responseType": "ACCEPTED"}]}])
    answer = standin.request("GET", LIST + "/" + meeting_id, token=bob_token)
    assert answer.status == 200, answer
    meeting = answer.json()
    assert meeting == standin.request("GET", LIST + "?offset=0&max=100",
                                      token=bob_token).json()["items"][0]
    assert (meeting["start"], meeting["durationMinutes"], meeting["organizer"],
            meeting["conversationId"], meeting["isRecurring"], meeting["reminderSupportType"],
            meeting["seriesId"], meeting["callURI"]) == (
        "2027-03-01T10:00:00.000Z", 45, ada["id"], room.id, True, "SERVICE", "s1",
        "sip:budget@example.invalid")
    key_uri = meeting["encryptionKeyUrl"]
    sealed = {field: meeting[field] for field in ("encryptedSubject", "encryptedNotes",
                                                  "encryptedLocation", "spaceURL")}
    assert "Budget" not in str(meeting) and "Room 4" not in str(meeting)
    assert {f: opened(standin, key_uri, t) for f, t in sealed.items()} == {
        "encryptedSubject": "Budget", "encryptedNotes": "Bring numbers",
        "encryptedLocation": "Room 4", "spaceURL": "https://example.invalid/space"}
    [invitee] = meeting["encryptedParticipants"]["items"]
    assert (invitee["id"], invitee["responseType"]) == (bob["id"], "ACCEPTED")
    assert opened(standin, key_uri, invitee["encryptedEmailAddress"]) == bob["email"]

    def readers():
        service = kms.service_of(standin.app)
        key = service.keys[key_uri]
        return [u["id"] for u in (ada, bob, eve) if service.may_read(u["id"], key)]
    assert standin.do(readers) == [ada["id"], bob["id"]]


def test_others_meetings_are_unknown(standin, people):
    (ada, _), _, (eve, eve_token) = people
    [meeting_id] = seed(standin, ada, meetings=[{"subject": "Private"}])
    assert standin.request("GET", LIST + "?offset=0&max=100",
                           token=eve_token).json() == {"items": []}
    for path in (LIST + "/" + meeting_id, LIST + "/no-such-meeting"):
        answer = standin.request("GET", path, token=eve_token)
        assert (answer.status, answer.json()["errorCode"]) == (404, meetings.NOT_FOUND)


@pytest.mark.parametrize("query", ["offset=-1&max=10", "offset=x&max=10", "offset=0&max=1001",
                                   "offset=0&max=1.5"])
def test_bad_paging_is_refused(standin, people, query):
    (_, token), _, _ = people
    answer = standin.request("GET", LIST + "?" + query, token=token)
    assert (answer.status, answer.json()["errorCode"]) == (400, meetings.BAD_REQUEST)


@pytest.mark.parametrize("token,status", [(None, 401), ("client", 403)])
def test_calendar_needs_a_users_token(standin, token, status):
    if token == "client":
        token = standin.do(lambda: standin.state.issue_token(None, scope="teliq:all"))[
            "access_token"]
    answer = standin.request("GET", LIST + "?offset=0&max=100", token=token)
    assert answer.status == status and "message" in answer.json()


@pytest.mark.parametrize("body,status", [
    ({"meetings": [{"subject": 5}]}, 400),
    ({"meetings": [{"start": "yesterday"}]}, 400),
    ({"meetings": [{"colour": "red"}]}, 400),
    ({"meetings": [{"invitees": ["nobody@example.com"]}]}, 404),
    ({"meetings": [{"invitees": [{"user": "bob@example.com", "responseType": "MAYBE"}]}]}, 400),
    ({"generate": 10001}, 400),
    ({"user": "nobody@example.com"}, 404),
])
def test_bad_seeding_is_refused(standin, people, body, status):
    (ada, _), _, _ = people
    answer = standin.admin("POST", "/calendar/meetings", dict({"user": ada["id"]}, **body))
    assert answer.status == status, answer
    assert standin.admin("GET", "/calendar/meetings").json() == {"meetings": []}


def test_a_thousand_meetings_are_seeded_in_seconds(standin, people):
    (ada, token), _, _ = people
    answer = standin.admin("POST", "/calendar/meetings", {"user": ada["id"], "generate": 1000})
    assert answer.status == 200 and answer.json()["seconds"] < 5
    pages = [standin.request("GET", LIST + "?offset=%d&max=100" % offset, token=token)
             .json()["items"] for offset in range(0, 1100, 100)]
    assert [len(p) for p in pages] == [100] * 10 + [0]


def test_changes_and_removals_reach_the_meetings_people(standin, people):
    (ada, _), (bob, bob_token), (eve, eve_token) = people

    async def scenario():
        async with Session(standin) as session:
            bob_ws = await session.connect(bob_token)
            eve_ws = await session.connect(eve_token)
            for ws in (bob_ws, eve_ws):
                assert (await receive_event(ws))["data"]["eventType"] == "halcyn.buffer_state"
            status, made = await session.admin("POST", "/calendar/meetings", {
                "user": ada["id"], "push": True,
                "meetings": [{"subject": "Sync", "invitees": [bob["id"]]}]})
            assert status == 200
            [meeting_id] = made["meetings"]
            created = await receive_event(bob_ws)
            status, _ = await session.admin("PATCH", "/calendar/meetings/" + meeting_id,
                                            {"durationMinutes": 90, "subject": "Sync 2"})
            assert status == 200
            updated = await receive_event(bob_ws)
            status, _ = await session.admin("DELETE", "/calendar/meetings/" + meeting_id)
            assert status == 200
            deleted = await receive_event(bob_ws)
            events = [created, updated, deleted]
            assert [e["data"]["eventType"] for e in events] == [
                "calendar.meeting.create", "calendar.meeting.update", "calendar.meeting.delete"]
            assert {e["data"]["calendarMeetingExternal"]["id"] for e in events} == {meeting_id}
            assert updated["data"]["calendarMeetingExternal"]["durationMinutes"] == 90
            status, body = await session.call("GET", LIST + "/" + meeting_id, token=bob_token)
            assert status == 404
            # Eve is no one in this meeting: nothing reached her.
            with pytest.raises(asyncio.TimeoutError):
                await receive_event(eve_ws, timeout=0.3)
            await bob_ws.close()
            await eve_ws.close()
    run(scenario())


def test_events_of_a_user_away_are_kept_and_reported_buffered(standin, people):
    (ada, _), (bob, bob_token), _ = people
    [meeting_id] = seed(standin, ada, meetings=[{"subject": "Later", "invitees": [bob["id"]]}])
    assert standin.admin("PATCH", "/calendar/meetings/" + meeting_id,
                         {"location": "Hall"}).status == 200

    async def scenario():
        async with Session(standin) as session:
            ws = await session.connect(bob_token)
            state = await receive_event(ws)
            assert state["data"]["bufferState"]["calendar"] == "BUFFERED"
            kept = await receive_event(ws)
            assert kept["data"]["eventType"] == "calendar.meeting.update"
            assert kept["data"]["calendarMeetingExternal"]["id"] == meeting_id
            await ws.close()
    run(scenario())


def test_a_refused_change_leaves_the_meeting_as_it_was(standin, people):
    (ada, token), _, _ = people
    [meeting_id] = seed(standin, ada, meetings=[{"subject": "Keep", "durationMinutes": 20}])
    before = standin.request("GET", LIST + "/" + meeting_id, token=token).json()
    for body in ({"durationMinutes": 15, "start": "never"}, {"invitees": []}):
        assert standin.admin("PATCH", "/calendar/meetings/" + meeting_id, body).status == 400
    assert standin.request("GET", LIST + "/" + meeting_id, token=token).json() == before
    assert standin.admin("PATCH", "/calendar/meetings/unknown", {}).status == 404
