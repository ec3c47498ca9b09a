"""The event channel: one websocket per client connection on which the service
pushes JSON events.

A client opens the websocket at the address the device registration names
(with "?bufferStates=true"), then sends an authorization message,
{"type": "authorization", "id": ..., "data": {"token": "Bearer <token>"}}, as
its first frame. The token does not travel in the upgrade request, so the
upgrade itself is accepted and the connection is refused afterwards: closed
with 1008 (policy violation, which the client takes as an authorisation
failure) when the first frame is not a valid authorization message or does not
come within AUTH_TIMEOUT seconds. Nothing is pushed to a connection before it
is authorised.

Once authorised the connection gets the "halcyn.buffer_state" message (when
it asked for buffer states), then the events that were kept for the user
while the user had no open connection, then live events. Events travel as
binary frames holding UTF-8 JSON. Events of the families the buffer-state
message names are kept, up to BUFFER_LIMIT per family, while a user has no
authorised connection; a family whose buffer overflowed is reported as not
buffered and its kept events are dropped, so the client syncs instead.

`POST /admin/events/buffering` switches keeping off (events of a user who is
away are then dropped and the families reported as not buffered) and on.

Other modules push with `push_event(app, user_id, event)`. The admin calls
`POST /admin/events`, `GET /admin/connections` and
`POST /admin/connections/close` push, list and close.
"""

import asyncio
import itertools
import json
import logging
import time

from aiohttp import WSMsgType, web

from . import admin
from .state import json_error, read_json_object

log = logging.getLogger("localcloud.eventchannel")

PATH = "/v1/events"
# Key of the event-channel address in state.services (README.md); the
# registration answers with it as "webSocketUrl".
SERVICE_KEY = "eventchannel"
APP_KEY = "eventchannel.hub"

AUTH_TIMEOUT = 10.0
# Bounds the closing handshake, so a reset never waits long on a client.
CLOSE_TIMEOUT = 2.0
BUFFERED_FAMILIES = ("vantor", "conversation", "calendar")
BUFFER_LIMIT = 200
BUFFER_STATE_EVENT = "halcyn.buffer_state"
BUFFERED = "BUFFERED"
NOT_BUFFERED = "NOT_BUFFERED"
POLICY_VIOLATION = 1008


def event_family(event):
    """The family of an event: "data"."eventType" up to the first "."; ""
    when there is no such text."""
    if not isinstance(event, dict):
        return ""
    data = event.get("data")
    if not isinstance(data, dict):
        return ""
    event_type = data.get("eventType")
    if not isinstance(event_type, str):
        return ""
    return event_type.split(".", 1)[0]


def encode(event):
    return json.dumps(event, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def parse_authorization(msg):
    """The bearer token of an authorization message, or None."""
    if msg.type == WSMsgType.TEXT:
        text = msg.data
    elif msg.type == WSMsgType.BINARY:
        try:
            text = msg.data.decode("utf-8")
        except UnicodeDecodeError:
            return None
    else:
        return None
    try:
        value = json.loads(text)
    except ValueError:
        return None
    if not isinstance(value, dict) or value.get("type") != "authorization":
        return None
    data = value.get("data")
    token = data.get("token") if isinstance(data, dict) else None
    if not isinstance(token, str):
        return None
    scheme, _, credential = token.partition(" ")
    if scheme.lower() != "bearer" or not credential.strip():
        return None
    return credential.strip()


class Connection:
    _ids = itertools.count(1)

    def __init__(self, ws, request):
        self.id = next(self._ids)
        self.ws = ws
        self.user_id = None
        self.ready = False
        self.buffer_states = request.query.get("bufferStates") == "true"
        self.tracking_id = request.headers.get("TrackingID", "")
        self.user_agent = request.headers.get("User-Agent", "")
        self.opened_at = time.time()
        self.transport = request.transport
        # Set while the service closes the connection from another task; the
        # handler then waits for that close instead of ending the response
        # under it.
        self.closing = False
        self.closed = asyncio.Event()
        # Keeps the frames of one connection in order: buffer state, kept
        # events, then live events.
        self.lock = asyncio.Lock()

    def view(self):
        return {
            "id": self.id,
            "user": self.user_id,
            "authorised": self.user_id is not None,
            "buffer_states": self.buffer_states,
            "tracking_id": self.tracking_id,
            "user_agent": self.user_agent,
            "opened_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(self.opened_at)),
        }

    async def send(self, payload):
        """True when the frame went out."""
        if self.ws.closed:
            return False
        try:
            await self.ws.send_bytes(payload)
            return True
        except (ConnectionError, RuntimeError):
            return False


class EventHub:
    def __init__(self):
        self.connections = {}
        # user id -> family -> kept events; a family mapped to None overflowed
        # or was dropped.
        self.buffers = {}
        # Whether events are kept while a user is away (admin switch): per
        # user, else the default.
        self.keep_default = True
        self.keep = {}

    def keeps(self, user_id):
        return self.keep.get(user_id, self.keep_default)

    def ready_connections(self, user_id):
        return [c for c in self.connections.values()
                if c.ready and c.user_id == user_id]

    async def push(self, user_id, event):
        """Sends the event to every authorised connection of the user; keeps
        it when the user has none and its family is buffered. Returns
        (delivered, kept)."""
        payload = encode(event)
        delivered = 0
        targets = self.ready_connections(user_id)
        for conn in targets:
            async with conn.lock:
                if await conn.send(payload):
                    delivered += 1
        if targets:
            return delivered, False
        family = event_family(event)
        if family not in BUFFERED_FAMILIES:
            return 0, False
        families = self.buffers.setdefault(user_id, {})
        kept = families.setdefault(family, [])
        if kept is None:
            return 0, False
        if len(kept) >= BUFFER_LIMIT or not self.keeps(user_id):
            # Dropped: the buffer state then says the family was not
            # buffered, so the client syncs instead.
            families[family] = None
            return 0, False
        kept.append(payload)
        return 0, True

    def take_buffers(self, user_id):
        """The buffer-state message and the kept events of the user (emptying
        the buffers)."""
        families = self.buffers.pop(user_id, {})
        state = {}
        kept = []
        for family in BUFFERED_FAMILIES:
            events = families.get(family)
            state[family] = BUFFERED if events else NOT_BUFFERED
            kept.extend(events or [])
        message = {"data": {"eventType": BUFFER_STATE_EVENT, "bufferState": state}}
        return message, kept

    async def authorised(self, conn, user_id):
        conn.user_id = user_id
        # Taking the kept events and becoming ready happen with no await in
        # between, and the lock is taken before any push can queue on it, so
        # no event is lost or overtaken.
        message, kept = self.take_buffers(user_id)
        conn.ready = True
        async with conn.lock:
            if conn.buffer_states:
                await conn.send(encode(message))
            for payload in kept:
                await conn.send(payload)

    async def close(self, user_id=None, code=1000, reason="", drop=False):
        """Closes the connections of the user (all when user_id is None);
        returns how many."""
        targets = [c for c in list(self.connections.values())
                   if user_id is None or c.user_id == user_id]
        for conn in targets:
            conn.ready = False
            conn.closing = True
        try:
            if drop:
                for conn in targets:
                    if conn.transport is not None:
                        conn.transport.abort()
            else:
                await asyncio.gather(*(c.ws.close(code=code, message=reason.encode("utf-8"))
                                       for c in targets), return_exceptions=True)
        finally:
            # Gone from the list once the close is answered: a dropped
            # connection's handler only notices the abort later.
            for conn in targets:
                conn.closed.set()
                self.connections.pop(conn.id, None)
        return len(targets)

    async def reset(self):
        await self.close(code=1000, reason="reset")
        self.buffers.clear()
        self.keep_default = True
        self.keep.clear()


def hub_of(app):
    return app.get(APP_KEY)


async def push_event(app, user_id, event):
    """Pushes one event to a user's connections; the number delivered."""
    hub = hub_of(app)
    if hub is None:
        return 0
    delivered, _ = await hub.push(user_id, event)
    return delivered


async def _serve_socket(request, state, hub):
    ws = web.WebSocketResponse(timeout=CLOSE_TIMEOUT, autoping=True)
    if not ws.can_prepare(request).ok:
        raise json_error(web.HTTPBadRequest, "a websocket upgrade is expected")
    await ws.prepare(request)
    conn = Connection(ws, request)
    hub.connections[conn.id] = conn
    try:
        try:
            first = await asyncio.wait_for(ws.receive(), AUTH_TIMEOUT)
        except asyncio.TimeoutError:
            await ws.close(code=POLICY_VIOLATION, message=b"authorization expected")
            return ws
        if conn.closing:
            return ws
        token = parse_authorization(first)
        record = state.lookup_token(token) if token else None
        user = state.users.get(record["user_id"]) if record else None
        if user is None:
            log.info("event channel %d: authorization refused", conn.id)
            await ws.close(code=POLICY_VIOLATION, message=b"authorization failed")
            return ws
        await hub.authorised(conn, user["id"])
        async for _ in ws:
            # The client sends nothing the service acts on; frames are read
            # (and pings answered) only to keep the connection going.
            pass
    except (asyncio.CancelledError, ConnectionError):
        raise
    except Exception:
        log.exception("event channel %d failed", conn.id)
        if not ws.closed and not conn.closing:
            await ws.close(code=1011, message=b"internal error")
    finally:
        conn.ready = False
        if conn.closing:
            try:
                await asyncio.wait_for(conn.closed.wait(), CLOSE_TIMEOUT + 1)
            except asyncio.TimeoutError:
                pass
        hub.connections.pop(conn.id, None)
    return ws


def _parse_close(body, state):
    user_id = None
    if "user" in body:
        user = state.find_user(body["user"])
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        user_id = user["id"]
    code = body.get("code", 1000)
    if not isinstance(code, int) or isinstance(code, bool) or not 1000 <= code <= 4999:
        raise json_error(web.HTTPBadRequest, "code must be a close status from 1000 to 4999")
    reason = body.get("reason", "")
    if not isinstance(reason, str) or len(reason.encode("utf-8")) > 123:
        raise json_error(web.HTTPBadRequest, "reason must be a text of at most 123 bytes")
    drop = body.get("drop", False)
    if not isinstance(drop, bool):
        raise json_error(web.HTTPBadRequest, "drop must be true or false")
    return user_id, code, reason, drop


def setup(app, state):
    hub = EventHub()
    app[APP_KEY] = hub
    state.services[SERVICE_KEY] = state.ws_url(PATH)
    state.on_reset(hub.reset)

    async def socket(request):
        return await _serve_socket(request, state, hub)

    async def post_event(request):
        admin.check(request, state)
        body = await read_json_object(request)
        if not isinstance(body.get("user"), str):
            raise json_error(web.HTTPBadRequest, "user is required")
        user = state.find_user(body["user"])
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        if "event" not in body:
            raise json_error(web.HTTPBadRequest, "event is required")
        delivered, kept = await hub.push(user["id"], body["event"])
        return web.json_response({"delivered": delivered, "buffered": kept})

    async def list_connections(request):
        admin.check(request, state)
        return web.json_response(
            {"connections": [c.view() for c in hub.connections.values()]})

    async def close_connections(request):
        admin.check(request, state)
        body = await read_json_object(request, required=False)
        user_id, code, reason, drop = _parse_close(body, state)
        closed = await hub.close(user_id, code, reason, drop)
        return web.json_response({"closed": closed})

    async def buffering(request):
        admin.check(request, state)
        body = await read_json_object(request)
        keep = body.get("buffered")
        if not isinstance(keep, bool):
            raise json_error(web.HTTPBadRequest, "buffered must be true or false")
        if "user" in body:
            user = state.find_user(body["user"]) if isinstance(body["user"], str) else None
            if user is None:
                raise json_error(web.HTTPNotFound, "unknown user")
            hub.keep[user["id"]] = keep
        else:
            hub.keep_default = keep
            hub.keep.clear()
        return web.json_response({"buffered": keep})

    app.router.add_get(PATH, socket)
    app.router.add_post("/admin/events/buffering", buffering)
    app.router.add_post("/admin/events", post_event)
    app.router.add_get("/admin/connections", list_connections)
    app.router.add_post("/admin/connections/close", close_connections)
