"""Presence: compositions, subscriptions with their lifetime, one's own
status events, the pushed "oltrin.subscription_update" and the admin's
presence changes."""

import asyncio
import time
import uuid

import pytest

from cloud import presence
from eventclient import Session, receive_event, run
from inprocess import standin, standin_session  # noqa: F401

BASE = presence.BASE


class Who:
    def __init__(self, cloud, email):
        self.cloud = cloud
        self.user = cloud.add_user(email)
        self.id = self.user["id"]
        self.token = cloud.token_for(self.id)["access_token"]

    def call(self, path, body=None, raw=None):
        if raw is not None:
            return self.cloud.request("POST", BASE + path, body=raw, token=self.token,
                                      headers={"Content-Type": "application/json"})
        return self.cloud.request("POST", BASE + path, json_body=body, token=self.token)

    def statuses(self, *subjects):
        answer = self.call("/compositions", {"subjects": list(subjects)})
        assert answer.status == 200, answer
        return answer.json()["statusList"]

    def subscribe(self, *subjects, ttl=600):
        answer = self.call("/subscriptions", {"subjects": list(subjects), "subscriptionTtl": ttl})
        assert answer.status == 200, answer
        return answer.json()["responses"]

    def set(self, status, ttl=0, **extra):
        return self.call("/events", dict({"subject": self.id, "eventType": status, "ttl": ttl},
                                         **extra))


@pytest.fixture
def ada(standin):
    return Who(standin, "ada@example.com")


@pytest.fixture
def bob(standin):
    return Who(standin, "bob@example.com")


async def in_thread(fn, *args, **kwargs):
    return await asyncio.get_running_loop().run_in_executor(None, lambda: fn(*args, **kwargs))


async def opened(session, who):
    ws = await session.connect(who.token)
    state = await receive_event(ws)
    assert state["data"]["eventType"] == "halcyn.buffer_state"
    return ws


async def next_update(ws):
    for _ in range(20):
        event = await receive_event(ws)
        if event["data"].get("eventType") == presence.EVENT_TYPE:
            return event
    raise AssertionError("no presence update")


# -- compositions and events -----------------------------------------------

@pytest.mark.parametrize("status,ttl,read,expires", [
    ("active", 0, "active", False),
    ("inactive", 0, "inactive", False),
    ("dnd", 3600, "dnd", True),
    ("ooo", 86400, "ooo", True),
    ("pending", 0, "pending", False),
    # Quiet time switched off.
    ("dnd", 0, "active", False),
])
def test_own_status_is_what_others_read(ada, bob, status, ttl, read, expires):
    answer = bob.set(status, ttl)
    assert answer.status == 200, answer
    [seen] = ada.statuses(bob.id)
    assert (seen["subject"], seen["status"]) == (bob.id, read)
    assert "statusTime" in seen and "lastActive" in seen
    assert ("expiresTTL" in seen) is expires and ("expiresTime" in seen) is expires
    if expires:
        assert ttl - 5 <= seen["expiresTTL"] <= ttl


def test_unknown_subjects_and_people_without_status_are_unknown(ada, bob):
    stranger = str(uuid.uuid4())
    assert ada.statuses(bob.id, stranger, bob.id) == [
        {"subject": bob.id, "status": "unknown"}, {"subject": stranger, "status": "unknown"},
        {"subject": bob.id, "status": "unknown"}]


def test_a_status_whose_lifetime_ran_out_is_inactive(standin, ada, bob):
    assert bob.set("dnd", 60).status == 200
    record = standin.do(lambda: presence.store_of(standin.app).statuses[bob.id])
    standin.do(record.update, since=record["since"] - 61000)
    [seen] = ada.statuses(bob.id)
    assert seen["status"] == "inactive" and "expiresTTL" not in seen


def test_subscribers_hear_when_a_status_lifetime_runs_out(standin, ada, bob):
    ada.subscribe(bob.id)

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, ada)
            assert (await in_thread(bob.set, "dnd", 1)).status == 200
            first = await next_update(ws)
            ended = await next_update_within(ws, 3)
            await ws.close()
            return first, ended

    first, ended = run(scenario())
    assert first["data"]["status"] == "dnd"
    assert ended["data"]["status"] == "inactive" and "expiresTTL" not in ended["data"]


def test_a_new_status_cancels_the_end_of_the_old_one(standin, ada, bob):
    bob.set("dnd", 3600)
    bob.set("active")
    assert standin.do(lambda: list(presence.store_of(standin.app).ends)) == []
    bob.set("ooo", 60)
    standin.reset()
    assert standin.do(lambda: list(presence.store_of(standin.app).ends)) == []


@pytest.mark.parametrize("body,raw,status,code", [
    ({"subject": "other", "eventType": "active", "ttl": 0}, None, 403, 1403110),
    ({"subject": "self", "eventType": "Active", "ttl": 0}, None, 400, 1400110),
    ({"subject": "self", "eventType": "unknown", "ttl": 0}, None, 400, 1400110),
    ({"subject": "self", "eventType": "active"}, None, 400, 1400110),
    ({"subject": "self", "eventType": "active", "ttl": -1}, None, 400, 1400110),
    ({"subject": "self", "eventType": "ooo", "ttl": 5, "startTime": "soon"}, None, 400, 1400110),
    (None, "{", 400, 1400110),
])
def test_status_event_refusals(ada, bob, body, raw, status, code):
    if body is not None:
        body = dict(body, subject={"self": ada.id, "other": bob.id}[body["subject"]])
    answer = ada.call("/events", body, raw=raw)
    assert answer.status == status and answer.json()["errorCode"] == code
    assert ada.statuses(ada.id)[0]["status"] == "unknown"


@pytest.mark.parametrize("path,body", [
    ("/compositions", {"subjects": "x"}),
    ("/compositions", {"subjects": [1]}),
    ("/compositions", {}),
    ("/subscriptions", {"subjects": ["x"]}),
    ("/subscriptions", {"subjects": ["x"], "subscriptionTtl": 0}),
    ("/subscriptions", {"subjects": ["x"], "subscriptionTtl": "600"}),
    ("/compositions", {"subjects": ["x"] * 1001}),
])
def test_malformed_requests_are_refused(ada, path, body):
    answer = ada.call(path, body)
    assert answer.status == 400 and answer.json()["errorCode"] == 1400110


@pytest.mark.parametrize("path", ["/compositions", "/subscriptions", "/events"])
def test_presence_needs_a_user_token(standin, path):
    assert standin.request("POST", BASE + path, json_body={"subjects": []}).status == 401


# -- subscriptions and pushes ------------------------------------------------

def test_subscribers_hear_of_changes_while_their_subscription_lives(standin, ada, bob):
    stranger = str(uuid.uuid4())
    responses = ada.subscribe(bob.id, stranger)
    assert responses == [{"subject": bob.id, "responseCode": 200, "subscriptionTtl": 600},
                         {"subject": stranger, "responseCode": 404}]

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, ada)
            own = await opened(s, bob)
            assert (await in_thread(bob.set, "dnd", 3600)).status == 200
            event = await next_update(ws)
            # Only subscribers hear of it: bob did not subscribe to himself.
            with pytest.raises(asyncio.TimeoutError):
                await next_update_within(own, 0.3)
            await ws.close()
            await own.close()
            return event

    data = run(scenario())["data"]
    assert (data["subject"], data["status"]) == (bob.id, "dnd")
    assert 3590 <= data["expiresTTL"] <= 3600 and "statusTime" in data


async def next_update_within(ws, seconds):
    return await asyncio.wait_for(next_update(ws), seconds)


def test_subscription_lifetime_is_bounded_and_ends(standin, ada, bob):
    assert standin.admin("POST", "/presence/settings", {"maxSubscriptionTtl": 30}).status == 200
    [response] = ada.subscribe(bob.id, ttl=600)
    assert response["subscriptionTtl"] == 30
    [listed] = standin.admin("GET", "/presence/subscriptions?user=" + ada.id).json()[
        "subscriptions"]
    assert listed["subject"] == bob.id and 29 <= listed["expiresIn"] <= 30
    body = {"user": bob.id, "status": "active"}
    assert standin.admin("POST", "/presence", body).json()["delivered"] == 0
    # Once the lifetime has run out, nothing more is pushed.
    entries = standin.do(lambda: presence.store_of(standin.app).subscribers[bob.id])
    standin.do(entries.update, {ada.id: time.monotonic() - 1})
    assert standin.admin("GET", "/presence/subscriptions").json()["subscriptions"] == []


def test_admin_presence_change_is_pushed(standin, ada, bob):
    ada.subscribe(bob.id)

    async def scenario():
        async with Session(standin) as s:
            ws = await opened(s, ada)
            status, answer = await s.admin("POST", "/presence", {
                "user": "bob@example.com", "status": "inactive", "lastActive": 1700000000000})
            assert status == 200 and answer["delivered"] == 1
            event = await next_update(ws)
            await ws.close()
            return answer, event

    answer, event = run(scenario())
    assert answer["presence"]["lastActive"] == "2023-11-14T22:13:20.000Z"
    assert event["data"]["status"] == "inactive"
    assert event["data"]["lastActive"] == answer["presence"]["lastActive"]


@pytest.mark.parametrize("path,body,status", [
    ("/presence", {"user": "nobody@example.com", "status": "active"}, 404),
    ("/presence", {"user": "ada@example.com", "status": "busy"}, 400),
    ("/presence", {"user": "ada@example.com", "status": "dnd", "ttl": "1"}, 400),
    ("/presence", {"user": "ada@example.com", "status": "dnd", "lastActive": "yesterday"}, 400),
    ("/presence/settings", {"maxSubscriptionTtl": 0}, 400),
])
def test_presence_admin_refusals(standin, ada, path, body, status):
    assert standin.admin("POST", path, body).status == status


def test_admin_can_clear_a_status(standin, ada, bob):
    bob.set("active")
    standin.admin("POST", "/presence", {"user": bob.id, "status": "unknown"})
    assert ada.statuses(bob.id)[0]["status"] == "unknown"
