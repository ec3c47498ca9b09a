"""The flags service of the user-apps service: a user's flags on messages.

POST flags {"flag-item": activity address, "state": "flagged"} flags the
activity whose id ends the address (the caller must be a member of its
room); DELETE flags/<id> removes one of the caller's flags; GET flags lists
them. Each change goes to the user's event-channel connections as
"user.app_item" (with "action": "delete" for a removal).
"""

import uuid

from aiohttp import web

from . import convstore, eventchannel
from .conversation import REST_SCOPE, bad, json_forbidden, not_found, read_body, time_param

BASE = "/user/api/v1/apps/flags"
EVENT_TYPE = "user.app_item"


class FlagService:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.store = convstore.store_of(app)
        self.flags = {}   # user id -> {flag id: flag}
        state.on_reset(self.flags.clear)

    def caller(self, request):
        record = self.state.authenticate(request, REST_SCOPE)
        if record["user"] is None:
            raise json_forbidden()
        return record["user"]

    def flag(self, user_id, item):
        """Flags the activity the address names for the user (an existing
        flag of the same item is answered again): (flag, made)."""
        activity = self.store.activity(item.rstrip().rsplit("/", 1)[-1].lower())
        room = self.store.room(activity.room_id) if activity is not None else None
        if room is None or not room.is_member(user_id):
            raise not_found("activity not found")
        own = self.flags.setdefault(user_id, {})
        for flag in own.values():
            if flag["flag-item"] == item:
                return flag, False
        ms = convstore.now_ms()
        flag = {"id": str(uuid.uuid4()), "flag-item": item, "state": "flagged",
                "date-created": convstore.iso(ms), "_created": ms}
        own[flag["id"]] = flag
        return flag, True

    def unflag(self, user_id, flag_id):
        flag = self.flags.get(user_id, {}).pop(flag_id, None)
        if flag is None:
            raise not_found("flag not found")
        return flag

    async def announce(self, user_id, flag, action):
        await eventchannel.push_event(self.app, user_id, {
            "id": str(uuid.uuid4()),
            "data": {"eventType": EVENT_TYPE, "action": action, "appData": public(flag)}})

    async def post(self, request):
        user = self.caller(request)
        body = await read_body(request)
        item = body.get("flag-item")
        if not isinstance(item, str) or "/" not in item or body.get("state") != "flagged":
            raise bad("a flag needs a flag-item address and the state flagged")
        flag, made = self.flag(user["id"], item)
        if made:
            await self.announce(user["id"], flag, "create")
        return web.json_response(public(flag))

    async def delete(self, request):
        user = self.caller(request)
        flag = self.unflag(user["id"], request.match_info["flag_id"])
        await self.announce(user["id"], flag, "delete")
        return web.Response(status=204)

    async def list(self, request):
        user = self.caller(request)
        since = time_param(request, "sinceDate")
        items = sorted(self.flags.get(user["id"], {}).values(), key=lambda f: f["_created"])
        return web.json_response({"items": [public(f) for f in items
                                            if since is None or f["_created"] > since]})


def public(flag):
    return {k: v for k, v in flag.items() if not k.startswith("_")}


def service_of(app):
    return app["flags.service"]


def setup(app, state):
    service = FlagService(app, state)
    app["flags.service"] = service
    app.router.add_post(BASE, service.post)
    app.router.add_get(BASE, service.list)
    app.router.add_delete(BASE + "/{flag_id}", service.delete)
