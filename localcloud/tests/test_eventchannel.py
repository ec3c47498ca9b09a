"""The event-channel websocket: authorisation, buffer states, pushed events,
closes and the admin calls."""

import asyncio
import json

import aiohttp
import pytest

from cloud import eventchannel
from cloud.server import create_app
from cloud.state import CloudState
from eventclient import Session, auth_message, receive_close, receive_event, run

EVENT = {"data": {"eventType": "conversation.activity", "activity": {"id": "a1"}}}


def user_and_token(cloud, email="ada@example.com"):
    user = cloud.add_user(email)
    return user, cloud.token_for(user["id"])["access_token"]


def test_authorised_connection_gets_buffer_state_then_pushed_events(cloud):
    user, token = user_and_token(cloud)

    async def scenario():
        async with Session(cloud) as s:
            ws = await s.connect(token, headers={"TrackingID": "ITCLIENT_t1",
                                                 "User-Agent": "teliqmac/1.0"})
            state = await receive_event(ws)
            assert state == {"data": {"eventType": "halcyn.buffer_state", "bufferState": {
                "vantor": "NOT_BUFFERED", "conversation": "NOT_BUFFERED",
                "calendar": "NOT_BUFFERED"}}}
            # The client keeps the channel alive with unsolicited pongs.
            await ws.pong()
            status, listed = await s.admin("GET", "/connections")
            [conn] = listed["connections"]
            assert (conn["user"], conn["authorised"], conn["buffer_states"],
                    conn["tracking_id"], conn["user_agent"]) == (
                user["id"], True, True, "ITCLIENT_t1", "teliqmac/1.0")
            # The user may be named by e-mail as well as by id.
            for name in (user["id"], user["email"]):
                status, answer = await s.admin("POST", "/events", {"user": name, "event": EVENT})
                assert (status, answer) == (200, {"delivered": 1, "buffered": False})
                assert await receive_event(ws) == EVENT
            await ws.close()

    run(scenario())


def test_every_connection_of_the_user_gets_the_event_and_no_one_else(cloud):
    user, token = user_and_token(cloud)
    other, other_token = user_and_token(cloud, "bob@example.com")

    async def scenario():
        async with Session(cloud) as s:
            first, second = await s.connect(token), await s.connect(token)
            stranger = await s.connect(other_token)
            for ws in (first, second, stranger):
                await receive_event(ws)
            status, answer = await s.admin("POST", "/events", {"user": user["id"], "event": EVENT})
            assert answer["delivered"] == 2
            assert await receive_event(first) == EVENT
            assert await receive_event(second) == EVENT
            with pytest.raises(asyncio.TimeoutError):
                await receive_event(stranger, timeout=0.3)

    run(scenario())


@pytest.mark.parametrize("first_frame", [
    "not json",
    json.dumps({"type": "hello", "data": {"token": "Bearer x"}}),
    json.dumps({"type": "authorization", "data": {}}),
    json.dumps({"type": "authorization", "data": {"token": "Basic abc"}}),
    json.dumps({"type": "authorization", "data": {"token": "Bearer "}}),
    "unknown-token",
    "expired-token",
], ids=["not-json", "wrong-type", "no-token", "not-bearer", "empty-bearer", "unknown", "expired"])
def test_a_connection_without_a_valid_authorization_is_closed_with_1008(cloud, first_frame):
    user = cloud.add_user("ada@example.com")
    if first_frame == "unknown-token":
        first_frame = auth_message("no-such-token")
    elif first_frame == "expired-token":
        first_frame = auth_message(cloud.token_for(user["id"], expires_in=0)["access_token"])

    async def scenario():
        async with Session(cloud) as s:
            ws = await s.connect()
            await ws.send_str(first_frame)
            assert await receive_close(ws) == 1008
            status, answer = await s.admin("POST", "/events", {"user": user["id"], "event": EVENT})
            assert answer["delivered"] == 0

    run(scenario())


def test_events_kept_while_offline_are_reported_buffered_and_delivered_first(cloud):
    user, token = user_and_token(cloud)
    calendar = {"data": {"eventType": "calendar.meeting", "n": 0}}
    other = {"data": {"eventType": "telemetry.note"}}

    async def scenario():
        async with Session(cloud) as s:
            status, answer = await s.admin("POST", "/events", {"user": user["id"], "event": EVENT})
            assert answer == {"delivered": 0, "buffered": True}
            status, answer = await s.admin("POST", "/events", {"user": user["id"], "event": other})
            assert answer == {"delivered": 0, "buffered": False}
            # One family more than a buffer holds is reported as not buffered.
            for n in range(eventchannel.BUFFER_LIMIT + 1):
                await s.admin("POST", "/events", {
                    "user": user["id"], "event": dict(calendar, data=dict(calendar["data"], n=n))})
            ws = await s.connect(token)
            state = await receive_event(ws)
            assert state["data"]["bufferState"] == {
                "vantor": "NOT_BUFFERED", "conversation": "BUFFERED", "calendar": "NOT_BUFFERED"}
            assert await receive_event(ws) == EVENT
            with pytest.raises(asyncio.TimeoutError):
                await receive_event(ws, timeout=0.3)

            # Once delivered, the buffer is empty for the next connection.
            await ws.close()
            ws = await s.connect(token)
            state = await receive_event(ws)
            assert set(state["data"]["bufferState"].values()) == {"NOT_BUFFERED"}

    run(scenario())


def test_without_buffer_states_the_first_frame_is_an_event(cloud):
    user, token = user_and_token(cloud)

    async def scenario():
        async with Session(cloud) as s:
            await s.admin("POST", "/events", {"user": user["id"], "event": EVENT})
            ws = await s.connect(token, buffer_states=False)
            assert await receive_event(ws) == EVENT

    run(scenario())


def test_reset_closes_every_connection(cloud):
    user, token = user_and_token(cloud)

    async def scenario():
        async with Session(cloud) as s:
            ws = await s.connect(token)
            await receive_event(ws)
            unauthorised = await s.connect()
            await s.admin("POST", "/reset")
            assert await receive_close(ws) == 1000
            assert await receive_close(unauthorised) == 1000
            status, listed = await s.admin("GET", "/connections")
            assert listed == {"connections": []}

    run(scenario())


@pytest.mark.parametrize("close, expected", [
    ({}, 1000),
    ({"code": 1001, "reason": "maintenance"}, 1001),
    ({"code": 1008}, 1008),
    ({"code": 4000}, 4000),
    ({"drop": True}, 1006),
])
def test_admin_closes_a_users_connections_with_a_chosen_status(cloud, close, expected):
    user, token = user_and_token(cloud)
    other, other_token = user_and_token(cloud, "bob@example.com")

    async def scenario():
        async with Session(cloud) as s:
            ws = await s.connect(token)
            await receive_event(ws)
            bystander = await s.connect(other_token)
            await receive_event(bystander)
            status, answer = await s.admin("POST", "/connections/close",
                                           dict(close, user=user["email"]))
            assert (status, answer) == (200, {"closed": 1})
            assert await receive_close(ws) == expected
            status, listed = await s.admin("GET", "/connections")
            assert [c["user"] for c in listed["connections"]] == [other["id"]]

    run(scenario())


@pytest.mark.parametrize("method, path, body, expected", [
    ("POST", "/events", {"event": EVENT}, 400),
    ("POST", "/events", {"user": "nobody@example.com", "event": EVENT}, 404),
    ("POST", "/events", {"user": "ada@example.com"}, 400),
    ("POST", "/events", "{not json", 400),
    ("POST", "/events", [1, 2], 400),
    ("POST", "/connections/close", {"code": 999}, 400),
    ("POST", "/connections/close", {"code": "1000"}, 400),
    ("POST", "/connections/close", {"reason": "x" * 124}, 400),
    ("POST", "/connections/close", {"drop": "yes"}, 400),
    ("POST", "/connections/close", {"user": "nobody@example.com"}, 404),
])
def test_bad_admin_input_is_refused(cloud, method, path, body, expected):
    cloud.add_user("ada@example.com")
    if isinstance(body, str):
        answer = cloud.admin(method, path, body=body)
    else:
        answer = cloud.admin(method, path, json_body=body)
    assert answer.status == expected, answer
    assert "message" in answer.json()


@pytest.mark.parametrize("method, path", [
    ("POST", "/admin/events"), ("GET", "/admin/connections"),
    ("POST", "/admin/connections/close")])
def test_admin_calls_need_the_admin_token(cloud, method, path):
    assert cloud.request(method, path, json_body={}).status == 401


def test_a_plain_request_to_the_websocket_address_is_refused(cloud):
    answer = cloud.request("GET", eventchannel.PATH)
    assert answer.status == 400
    assert "message" in answer.json()


def test_a_silent_connection_is_closed_after_the_authorisation_time(monkeypatch):
    monkeypatch.setattr(eventchannel, "AUTH_TIMEOUT", 0.2)

    async def scenario():
        state = CloudState(base_url="https://127.0.0.1:1", transfer_base_url="https://127.0.0.2:1")
        app = create_app(state)
        runner = aiohttp.web.AppRunner(app)
        await runner.setup()
        site = aiohttp.web.TCPSite(runner, "127.0.0.1", 0)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        try:
            async with aiohttp.ClientSession() as http:
                ws = await http.ws_connect("ws://127.0.0.1:%d%s" % (port, eventchannel.PATH))
                assert await receive_close(ws) == 1008
        finally:
            await runner.cleanup()

    run(scenario())
