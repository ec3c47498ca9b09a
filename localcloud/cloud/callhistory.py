"""The user-session service (call history): the caller's call sessions of a
time window, and the "straven.user_sessions" event; with the admin call that
seeds sessions (and pushes them).

- GET <straven>/history/userSessions?from=<time>[&to=<time>][&limit=n][&sort=asc|desc]:
  {"userSessions": [session]}: sessions that started at or after from (and
  at or before to), newest first unless sort=asc, at most limit of them.
"""

import time
import uuid

from aiohttp import web

from . import admin, contentkeys, convstore, eventchannel, transfer
from .state import json_error, read_json_object

BASE = "/straven/api/v1"
EVENT_TYPE = "straven.user_sessions"
BAD_REQUEST = 1400070

DIRECTIONS = ("OUTGOING", "INCOMING")
DISPOSITIONS = ("ANSWERED", "CANCELED", "INITIATED", "DECLINED", "MISSED")
OTHER_TEXTS = ("id", "primaryDisplayString", "secondaryDisplayString", "callbackAddress",
               "email", "name", "phoneNumber", "sipUrl", "telUrl", "ownerId")
MAX_SEEDED = 100000
MAX_LIMIT = 100000


def bad(message):
    return json_error(web.HTTPBadRequest, message)


class Session:
    __slots__ = ("user_id", "start", "data")

    def __init__(self, user_id, start, data):
        self.user_id = user_id
        self.start = start
        self.data = data


class CallHistory:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.sessions = {}    # user id -> [Session], in start order
        state.on_reset(self.sessions.clear)

    # -- REST ---------------------------------------------------------------

    def query_time(self, request, name, required):
        text = request.query.get(name)
        if text is None or text == "":
            if required:
                raise contentkeys.error(web.HTTPBadRequest, BAD_REQUEST, name + " is required")
            return None
        value = convstore.parse_time(text)
        if value is None:
            raise contentkeys.error(web.HTTPBadRequest, BAD_REQUEST,
                                    name + " must be an ISO-8601 time")
        return value

    async def user_sessions(self, request):
        user = transfer.rest_user(self.state, request)
        since = self.query_time(request, "from", True)
        until = self.query_time(request, "to", False)
        limit = contentkeys.query_count(request, "limit", BAD_REQUEST, default=0,
                                        high=MAX_LIMIT)
        order = request.query.get("sort", "") or "desc"
        if order not in ("asc", "desc"):
            raise contentkeys.error(web.HTTPBadRequest, BAD_REQUEST, "sort is asc or desc")
        found = [s for s in self.sessions.get(user["id"], ())
                 if s.start >= since and (until is None or s.start <= until)]
        if order == "desc":
            found.reverse()
        if limit:
            found = found[:limit]
        return web.json_response({"userSessions": [s.data for s in found]})

    # -- sessions -----------------------------------------------------------

    def other(self, spec):
        """The other party: a user of the stand-in (by id or e-mail) or an
        object of texts."""
        if isinstance(spec, str):
            user = self.state.find_user(spec)
            if user is None:
                raise json_error(web.HTTPNotFound, "unknown other party")
            return {"id": user["id"], "primaryDisplayString": user["name"],
                    "secondaryDisplayString": user["email"], "callbackAddress": user["email"],
                    "email": user["email"], "name": user["name"], "ownerId": user["id"]}
        if not isinstance(spec, dict) or not all(
                k in OTHER_TEXTS and isinstance(v, str) for k, v in spec.items()):
            raise bad("other is a user or an object of the texts " + ", ".join(OTHER_TEXTS))
        return dict(spec)

    def make(self, user, spec, start_default):
        if not isinstance(spec, dict):
            raise bad("a session is an object")
        start = convstore.parse_time(spec.get("start", start_default))
        direction = spec.get("direction", "OUTGOING")
        disposition = spec.get("disposition", "ANSWERED")
        numbers = {}
        for name, default in (("durationSeconds", 60), ("joinedDurationSeconds", None),
                              ("participantCount", 2)):
            value = spec.get(name, default)
            if value is None:
                value = numbers["durationSeconds"]
            if not isinstance(value, int) or isinstance(value, bool) or value < 0:
                raise bad(name + " must be a whole number of zero or more")
            numbers[name] = value
        if start is None or not isinstance(direction, str) or not isinstance(disposition, str):
            raise bad("a session needs a start time and text direction and disposition")
        session_id = str(uuid.uuid4())
        record_id = str(uuid.uuid4())
        data = {
            "id": record_id,
            "self": {"id": user["id"], "email": user["email"], "name": user["name"],
                     "sipUrl": "sip:" + user["email"]},
            "url": self.state.url(BASE + "/history/userSessions/" + record_id),
            "sessionId": session_id,
            "startTime": convstore.iso(start),
            "endTime": convstore.iso(start + numbers["durationSeconds"] * 1000),
            "direction": direction,
            "disposition": disposition,
            "other": self.other(spec.get("other", {})),
            "durationSeconds": numbers["durationSeconds"],
            "joinedDurationSeconds": numbers["joinedDurationSeconds"],
            "participantCount": numbers["participantCount"],
            "links": {"vantorUrl": self.state.url("/vantor/api/v1/loci/" + session_id),
                      "sessionUrl": self.state.url("/vantor/api/v1/sessions/" + session_id)},
        }
        room = spec.get("room")
        if room is not None:
            if not contentkeys.is_uuid(room):
                raise bad("room must be a room id")
            data["links"]["conversationUrl"] = self.state.url(
                "/conversation/api/v1/conversations/" + room)
        return Session(user["id"], start, data)

    @staticmethod
    def generated(index, peers):
        return {"other": peers[index % len(peers)],
                "direction": DIRECTIONS[index % 2],
                "disposition": DISPOSITIONS[index % len(DISPOSITIONS)],
                "durationSeconds": 30 + index % 600}

    # -- admin --------------------------------------------------------------

    async def admin_seed(self, request):
        """{"user", "sessions"?: [session], "generate"?: n, "push"?: false}:
        sessions of the user, the given ones first, a minute apart and ending
        now; pushed as one "straven.user_sessions" event when asked."""
        admin.check(request, self.state)
        began = time.monotonic()
        body = await read_json_object(request)
        key = body.get("user")
        user = self.state.find_user(key) if isinstance(key, str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        specs, count, push = body.get("sessions", []), body.get("generate", 0), \
            body.get("push", False)
        if not isinstance(specs, list) or not isinstance(push, bool) \
                or not isinstance(count, int) or isinstance(count, bool) \
                or not 0 <= count <= MAX_SEEDED or len(specs) + count > MAX_SEEDED:
            raise bad("sessions is a list, generate a whole number, push a boolean; at most "
                      "%d sessions a call" % MAX_SEEDED)
        peers = [{"id": str(uuid.uuid4()), "primaryDisplayString": "Caller %d" % (n + 1),
                  "secondaryDisplayString": "caller%d@localcloud.invalid" % (n + 1),
                  "callbackAddress": "caller%d@localcloud.invalid" % (n + 1)}
                 for n in range(50)]
        total = len(specs) + count
        first = int(time.time() * 1000) - total * 60000
        made = [self.make(user, spec, first + i * 60000) for i, spec in enumerate(specs)]
        made += [self.make(user, self.generated(i, peers), first + (len(specs) + i) * 60000)
                 for i in range(count)]
        kept = self.sessions.setdefault(user["id"], [])
        kept.extend(made)
        kept.sort(key=lambda s: s.start)
        delivered = 0
        if push and made:
            delivered = await eventchannel.push_event(self.app, user["id"], {
                "id": str(uuid.uuid4()),
                "data": {"eventType": EVENT_TYPE, "userSessions": [s.data for s in made]},
                "timestamp": int(time.time() * 1000)})
        return web.json_response({"sessions": [s.data["sessionId"] for s in made],
                                  "delivered": delivered,
                                  "seconds": round(time.monotonic() - began, 3)})


def setup(app, state):
    history = CallHistory(app, state)
    app["callhistory.service"] = history
    app.router.add_get(BASE + "/history/userSessions", history.user_sessions)
    app.router.add_post("/admin/callhistory/sessions", history.admin_seed)
