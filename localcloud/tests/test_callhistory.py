"""Call history and voicemail: user sessions of a time window, the
straven.user_sessions and voicemail.info events."""

import asyncio

import pytest

from cloud import callhistory, voicemail
from eventclient import Session, receive_event, run
from inprocess import standin, standin_session  # noqa: F401

SESSIONS = callhistory.BASE + "/history/userSessions"
VM_INFO = voicemail.BASE + "/vmInfo/"
EPOCH = "1970-01-01T00:00:00.000Z"


@pytest.fixture
def ada(standin):
    return standin.user("ada@example.com")


def seed(standin, user, **body):
    answer = standin.admin("POST", "/callhistory/sessions", dict(body, user=user["id"]))
    assert answer.status == 200, answer
    return answer.json()["sessions"]


def fetch(standin, token, query):
    answer = standin.request("GET", SESSIONS + "?" + query, token=token)
    assert answer.status == 200, answer
    return answer.json()["userSessions"]


@pytest.mark.parametrize("query,picked", [
    ("from=" + EPOCH, [4, 3, 2, 1, 0]),
    ("from=" + EPOCH + "&limit=2", [4, 3]),
    ("from=" + EPOCH + "&limit=2&sort=asc", [0, 1]),
    ("from=" + EPOCH + "&sort=desc&limit=0", [4, 3, 2, 1, 0]),
    ("from=2027-01-01T00:02:00.000Z", [4, 3, 2]),
    ("from=2027-01-01T00:01:00.000Z&to=2027-01-01T00:03:00.000Z&sort=asc", [1, 2, 3]),
    ("from=2027-01-01T00:05:00.000Z", []),
])
def test_sessions_of_a_window(standin, ada, query, picked):
    user, token = ada
    ids = seed(standin, user, sessions=[
        {"start": "2027-01-01T00:0%d:00.000Z" % n, "other": {"id": "p%d" % n}}
        for n in range(5)])
    assert [s["sessionId"] for s in fetch(standin, token, query)] == [ids[n] for n in picked]


def test_a_session_carries_what_the_client_reads(standin, ada):
    user, token = ada
    bob, _ = standin.user("bob@example.com")
    room = standin.room(user, bob)
    [session_id] = seed(standin, user, sessions=[{
        "start": "2027-01-01T10:00:00.000Z", "other": bob["email"], "direction": "INCOMING",
        "disposition": "MISSED", "durationSeconds": 12, "joinedDurationSeconds": 0,
        "participantCount": 3, "room": room.id}])
    [session] = fetch(standin, token, "from=" + EPOCH)
    assert session["sessionId"] == session_id
    assert (session["startTime"], session["endTime"], session["direction"],
            session["disposition"], session["durationSeconds"], session["joinedDurationSeconds"],
            session["participantCount"]) == (
        "2027-01-01T10:00:00.000Z", "2027-01-01T10:00:12.000Z", "INCOMING", "MISSED", 12, 0, 3)
    assert (session["other"]["id"], session["other"]["primaryDisplayString"],
            session["other"]["ownerId"]) == (bob["id"], bob["name"], bob["id"])
    assert session["self"]["id"] == user["id"]
    assert session["links"]["conversationUrl"].rsplit("/", 1)[1] == room.id


def test_only_the_callers_sessions_are_answered(standin, ada):
    user, _ = ada
    _, eve_token = standin.user("eve@example.com")
    seed(standin, user, generate=3)
    assert fetch(standin, eve_token, "from=" + EPOCH) == []


@pytest.mark.parametrize("query", ["", "from=", "from=yesterday", "from=%s&to=later" % EPOCH,
                                   "from=%s&limit=-1" % EPOCH, "from=%s&limit=ten" % EPOCH,
                                   "from=%s&sort=newest" % EPOCH])
def test_bad_windows_are_refused(standin, ada, query):
    _, token = ada
    answer = standin.request("GET", SESSIONS + "?" + query, token=token)
    assert (answer.status, answer.json()["errorCode"]) == (400, callhistory.BAD_REQUEST)


@pytest.mark.parametrize("path", [SESSIONS + "?from=" + EPOCH, VM_INFO])
def test_both_need_a_users_token(standin, path):
    answer = standin.request("GET", path)
    assert answer.status == 401 and "message" in answer.json()


def test_ten_thousand_sessions_are_seeded_in_seconds(standin, ada):
    user, token = ada
    answer = standin.admin("POST", "/callhistory/sessions", {"user": user["id"],
                                                             "generate": 10000})
    assert answer.status == 200 and answer.json()["seconds"] < 5
    sessions = fetch(standin, token, "from=" + EPOCH)
    assert len(sessions) == 10000
    assert len({s["disposition"] for s in sessions}) == len(callhistory.DISPOSITIONS)
    assert len(fetch(standin, token, "from=%s&to=%s&limit=100" % (EPOCH, "2100-01-01T00:00:00Z"))) \
        == 100


@pytest.mark.parametrize("body,status", [
    ({"sessions": [{"start": "whenever"}]}, 400),
    ({"sessions": [{"durationSeconds": -1}]}, 400),
    ({"sessions": [{"other": "nobody@example.com"}]}, 404),
    ({"sessions": [{"other": {"colour": "red"}}]}, 400),
    ({"generate": 100001}, 400),
    ({"push": "yes"}, 400),
])
def test_bad_session_seeding_is_refused(standin, ada, body, status):
    user, token = ada
    answer = standin.admin("POST", "/callhistory/sessions", dict({"user": user["id"]}, **body))
    assert answer.status == status, answer
    assert fetch(standin, token, "from=" + EPOCH) == []


def test_seeded_sessions_and_voicemail_are_pushed(standin, ada):
    user, token = ada

    async def scenario():
        async with Session(standin) as session:
            ws = await session.connect(token)
            state = await receive_event(ws)
            # Neither family is kept while the user is away.
            assert set(state["data"]["bufferState"]) == {"vantor", "conversation", "calendar"}
            status, body = await session.admin("POST", "/callhistory/sessions", {
                "user": user["id"], "generate": 3, "push": True})
            assert (status, body["delivered"]) == (200, 1)
            event = await receive_event(ws)
            assert event["data"]["eventType"] == "straven.user_sessions"
            assert [s["sessionId"] for s in event["data"]["userSessions"]] == body["sessions"]
            status, body = await session.admin("PUT", "/voicemail", {
                "user": user["email"], "voicemailPilot": "+15550100", "countUnread": 2,
                "mwiStatus": True})
            assert status == 200
            event = await receive_event(ws)
            assert event["data"] == {"eventType": "voicemail.info", "vmInfo": {
                "userId": user["id"], "voicemailPilot": "+15550100", "countUnread": 2,
                "countRead": 0, "mwiStatus": True}}
            status, _ = await session.admin("PUT", "/voicemail", {
                "user": user["id"], "countRead": 1, "push": False})
            with pytest.raises(asyncio.TimeoutError):
                await receive_event(ws, timeout=0.3)
            await ws.close()
    run(scenario())
    info = standin.request("GET", VM_INFO, token=token).json()["vmInfo"]
    assert (info["countRead"], info["countUnread"], info["voicemailPilot"]) == (1, 2, "+15550100")


@pytest.mark.parametrize("path", [VM_INFO, VM_INFO.rstrip("/")])
def test_voicemail_is_off_until_set(standin, ada, path):
    user, token = ada
    answer = standin.request("GET", path, token=token)
    assert answer.json() == {"vmInfo": {"userId": user["id"], "countUnread": 0, "countRead": 0,
                                        "mwiStatus": False}}


@pytest.mark.parametrize("body,status", [
    ({"countUnread": -1}, 400), ({"countRead": "2"}, 400), ({"mwiStatus": "true"}, 400),
    ({"voicemailPilot": 5}, 400), ({"user": "nobody@example.com"}, 404), ({"push": 1}, 400),
])
def test_bad_voicemail_settings_are_refused(standin, ada, body, status):
    user, token = ada
    answer = standin.admin("PUT", "/voicemail", dict({"user": user["id"]}, **body))
    assert answer.status == status, answer
    assert "voicemailPilot" not in standin.request("GET", VM_INFO, token=token).json()["vmInfo"]
