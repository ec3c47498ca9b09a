"""The presence service (catalogue service "oltrin").

Paths under BASE, all with the cloud-apps token:
- POST compositions {"subjects": [ids]}: {"statusList": [presence]}
- POST subscriptions {"subjects": [ids], "subscriptionTtl": s}:
  {"responses": [{"subject", "responseCode", "subscriptionTtl"?}]}; the
  caller hears of each subject's changes for the granted lifetime
- POST events {"subject", "eventType", "ttl", "startTime"?}: sets the
  caller's own status

A presence is {"subject", "status", "statusTime", "lastActive"?,
"expiresTTL"?, "expiresTime"?}; a status set with a lifetime ("ttl") falls
back to "inactive" once it has run out. Each change goes to the live
subscribers as "oltrin.subscription_update". Nothing here logs a token.
"""

import asyncio
import random
import time
import uuid

from aiohttp import web

from . import admin, convstore, eventchannel
from .convstore import iso, now_ms
from .transfer import error, read_object, rest_user

BASE = "/oltrin/api/v1"
APP_KEY = "presence.store"
EVENT_TYPE = "oltrin.subscription_update"
# What the client may set, and what the admin may set besides.
STATUSES = ("pending", "active", "inactive", "dnd", "ooo")
ADMIN_STATUSES = STATUSES + ("unknown",)
DEFAULT_MAX_TTL = 600
MAX_SUBJECTS = 1000

BAD_REQUEST = 1400110
FORBIDDEN = 1403110


def bad(message):
    return error(web.HTTPBadRequest, BAD_REQUEST, message)


def _count(value):
    return isinstance(value, int) and not isinstance(value, bool) and value >= 0


class PresenceStore:
    def __init__(self, app):
        self.app = app
        self.state = app["state"]
        self.ends = {}
        self.clear()

    def clear(self):
        # Subscribers hear when a status's lifetime runs out.
        for handle in self.ends.values():
            handle.cancel()
        self.ends = {}            # user id -> timer of the status's end
        self.statuses = {}        # user id -> {"status", "since", "lastActive", "ttl", "startTime"}
        self.subscribers = {}     # subject id -> {subscriber id: expiry (s, monotonic)}
        self.max_ttl = DEFAULT_MAX_TTL

    def set(self, user_id, status, ttl=0, start_time=None, last_active=None):
        now = now_ms()
        record = self.statuses.get(user_id) or {}
        if last_active is None:
            last_active = now if status == "active" else record.get("lastActive") or now
        self.statuses[user_id] = {"status": status, "since": now, "lastActive": last_active,
                                  "ttl": ttl, "startTime": start_time}
        self.stop_timer(user_id)
        if ttl:
            self.ends[user_id] = asyncio.get_running_loop().call_later(
                ttl + 0.05, self.ended, user_id)

    def forget(self, user_id):
        self.statuses.pop(user_id, None)
        self.stop_timer(user_id)

    def stop_timer(self, user_id):
        handle = self.ends.pop(user_id, None)
        if handle is not None:
            handle.cancel()

    def ended(self, user_id):
        self.ends.pop(user_id, None)
        asyncio.ensure_future(self.push(self.app, user_id))

    def view(self, subject):
        """The presence of a subject as the service answers it."""
        record = self.statuses.get(subject)
        if record is None:
            return {"subject": subject, "status": "unknown"}
        out = {"subject": subject, "status": record["status"],
               "statusTime": iso(record["since"]), "lastActive": iso(record["lastActive"])}
        ttl = record["ttl"]
        if ttl:
            ends = record["since"] + ttl * 1000
            left = (ends - int(time.time() * 1000)) // 1000
            if left <= 0:
                out["status"] = "inactive"
                out["statusTime"] = iso(ends)
            else:
                out["expiresTTL"] = left
                out["expiresTime"] = iso(ends)
        return out

    def subscribe(self, subscriber, subject, ttl):
        granted = min(ttl, self.max_ttl)
        self.subscribers.setdefault(subject, {})[subscriber] = time.monotonic() + granted
        return granted

    def live_subscribers(self, subject):
        now = time.monotonic()
        entries = self.subscribers.get(subject, {})
        for sub in [s for s, ends in entries.items() if ends <= now]:
            del entries[sub]
        return list(entries)

    async def push(self, app, subject):
        """Sends the subject's presence to its live subscribers; how many
        users it reached."""
        data = dict(self.view(subject), eventType=EVENT_TYPE)
        reached = 0
        for sub in self.live_subscribers(subject):
            event = {"id": str(uuid.uuid4()), "data": data, "timestamp": now_ms()}
            if await eventchannel.push_event(app, sub, event):
                reached += 1
        return reached

    def seed(self, user_ids):
        """Presence for the users: mostly active or inactive, some do not
        disturb or out of office, last active within the past day."""
        now = now_ms()
        for uid in user_ids:
            status = random.choice(("active", "active", "inactive", "inactive", "dnd", "ooo"))
            since = now - random.randint(0, 86400) * 1000
            self.statuses[uid] = {"status": status, "since": since,
                                  "lastActive": since, "ttl": 0, "startTime": None}


def store_of(app):
    store = app.get(APP_KEY)
    if store is None:
        store = PresenceStore(app)
        app[APP_KEY] = store
        app["state"].on_reset(store.clear)
    return store


def subjects_of(body):
    subjects = body.get("subjects")
    if not isinstance(subjects, list) or not all(isinstance(s, str) for s in subjects):
        raise bad("subjects must be a list of ids")
    if len(subjects) > MAX_SUBJECTS:
        raise bad("at most %d subjects" % MAX_SUBJECTS)
    return subjects


def setup(app, state):
    store = store_of(app)

    async def compositions(request):
        rest_user(state, request)
        body = await read_object(request, BAD_REQUEST)
        return web.json_response({"statusList": [store.view(s.lower())
                                                 for s in subjects_of(body)]})

    async def subscriptions(request):
        user = rest_user(state, request)
        body = await read_object(request, BAD_REQUEST)
        subjects = subjects_of(body)
        ttl = body.get("subscriptionTtl")
        if not _count(ttl) or ttl == 0:
            raise bad("subscriptionTtl must be a whole number of seconds above 0")
        responses = []
        for subject in subjects:
            if subject.lower() not in state.users:
                responses.append({"subject": subject, "responseCode": 404})
                continue
            granted = store.subscribe(user["id"], subject.lower(), ttl)
            responses.append({"subject": subject, "responseCode": 200,
                              "subscriptionTtl": granted})
        return web.json_response({"responses": responses})

    async def events(request):
        user = rest_user(state, request)
        body = await read_object(request, BAD_REQUEST)
        subject, status = body.get("subject"), body.get("eventType")
        ttl, start = body.get("ttl"), body.get("startTime")
        if not isinstance(subject, str) or status not in STATUSES or not _count(ttl) \
                or (start is not None and not _count(start)):
            raise bad("an event needs subject, a known eventType and ttl in seconds")
        if subject.lower() != user["id"]:
            raise error(web.HTTPForbidden, FORBIDDEN, "only one's own status may be set")
        if status == "dnd" and ttl == 0:
            # The client switches quiet time off with a lifetime of 0.
            status = "active"
        store.set(user["id"], status, ttl, start)
        await store.push(app, user["id"])
        return web.json_response(store.view(user["id"]))

    async def admin_set(request):
        admin.check(request, state)
        body = await read_object(request, BAD_REQUEST)
        user = state.find_user(body.get("user"))
        if user is None:
            raise error(web.HTTPNotFound, 1404110, "unknown user")
        status, ttl = body.get("status"), body.get("ttl", 0)
        last = body.get("lastActive")
        if status not in ADMIN_STATUSES or not _count(ttl) \
                or (last is not None and convstore.parse_time(last) is None):
            raise bad("status must be a known status, ttl seconds, lastActive a time")
        if status == "unknown":
            store.forget(user["id"])
        else:
            store.set(user["id"], status, ttl,
                      last_active=convstore.parse_time(last) if last is not None else None)
        delivered = await store.push(app, user["id"])
        return web.json_response({"presence": store.view(user["id"]), "delivered": delivered})

    async def admin_settings(request):
        admin.check(request, state)
        body = await read_object(request, BAD_REQUEST)
        ttl = body.get("maxSubscriptionTtl")
        if not _count(ttl) or ttl == 0:
            raise bad("maxSubscriptionTtl must be a whole number of seconds above 0")
        store.max_ttl = ttl
        return web.json_response({"maxSubscriptionTtl": ttl})

    async def admin_subscriptions(request):
        admin.check(request, state)
        now = time.monotonic()
        wanted = request.query.get("user")
        out = []
        for subject, entries in store.subscribers.items():
            for sub, ends in entries.items():
                if ends > now and wanted in (None, sub):
                    out.append({"subscriber": sub, "subject": subject,
                                "expiresIn": round(ends - now, 3)})
        return web.json_response({"subscriptions": out})

    app.router.add_post(BASE + "/compositions", compositions)
    app.router.add_post(BASE + "/subscriptions", subscriptions)
    app.router.add_post(BASE + "/events", events)
    app.router.add_post("/admin/presence", admin_set)
    app.router.add_post("/admin/presence/settings", admin_settings)
    app.router.add_get("/admin/presence/subscriptions", admin_subscriptions)
