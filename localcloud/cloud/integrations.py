"""The integrations service: the apps attached to a room, listed by type, and
their removal; with the admin calls that attach integrations and list them.
The catalogue has no entry for it: the client reaches it through its setting
"integrationsServiceUrl".

- GET <integrations>/integrations/rooms/<room>: {type: [integration]} for
  members of the room (404 1404001 otherwise)
- DELETE <integrations>/integrations/<type>/<id>: 204; only a moderator of
  the integration's room or the integration's creator (403 1403080)
"""

import uuid

from aiohttp import web

from . import admin, contentkeys, convstore, transfer
from .state import json_error, read_json_object

BASE = "/integrations/api/v1"
SETTING = "integrationsServiceUrl"
FORBIDDEN = 1403080
NOT_FOUND = 1404080
TEXTS = ("avatarUrl", "displayName", "webhookUrl")


class Integrations:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.rooms = convstore.store_of(app)
        self.items = {}     # id -> {"type", "id", "roomId", "creatorId", texts...}
        state.on_reset(self.items.clear)

    @staticmethod
    def entry(item):
        return {k: v for k, v in item.items() if k != "type"}

    def of_room(self, room_id):
        out = {}
        for item in self.items.values():
            if item["roomId"] == room_id:
                out.setdefault(item["type"], []).append(self.entry(item))
        return out

    async def list(self, request):
        user = transfer.rest_user(self.state, request)
        room = self.rooms.require_member(request.match_info["room_id"].lower(), user["id"])
        return web.json_response(self.of_room(room.id))

    async def remove(self, request):
        user = transfer.rest_user(self.state, request)
        item = self.items.get(request.match_info["integration_id"].lower())
        room = self.rooms.room(item["roomId"]) if item is not None else None
        # Integrations of rooms the caller is not in are as unknown as missing
        # ones.
        if item is None or item["type"] != request.match_info["type"] or room is None \
                or not room.is_member(user["id"]):
            raise contentkeys.error(web.HTTPNotFound, NOT_FOUND, "integration not found")
        if not room.is_moderator(user["id"]) and item["creatorId"] != user["id"]:
            raise contentkeys.error(web.HTTPForbidden, FORBIDDEN,
                                    "only a moderator or the integration's creator removes it")
        del self.items[item["id"]]
        return web.Response(status=204)

    # -- admin --------------------------------------------------------------

    def make(self, spec):
        if not isinstance(spec, dict):
            raise json_error(web.HTTPBadRequest, "an integration is an object")
        room = self.rooms.room(spec.get("room")) if isinstance(spec.get("room"), str) else None
        if room is None:
            raise json_error(web.HTTPNotFound, "unknown room")
        key = spec.get("creator")
        creator = self.state.find_user(key) if isinstance(key, str) else None
        if creator is None:
            raise json_error(web.HTTPNotFound, "unknown creator")
        kind = spec.get("type", "webhook")
        if not isinstance(kind, str) or not kind or "/" in kind \
                or not all(isinstance(spec.get(t, ""), str) for t in TEXTS):
            raise json_error(web.HTTPBadRequest,
                             "type is a text without \"/\"; %s are texts" % ", ".join(TEXTS))
        item = {"type": kind, "id": str(uuid.uuid4()), "roomId": room.id,
                "creatorId": creator["id"]}
        for name in TEXTS:
            if name in spec:
                item[name] = spec[name]
        return item

    async def admin_add(self, request):
        """{"integrations": [{"room", "creator", "type"?: "webhook",
        "displayName"?, "avatarUrl"?, "webhookUrl"?}]}: attaches them."""
        admin.check(request, self.state)
        body = await read_json_object(request)
        specs = body.get("integrations")
        if not isinstance(specs, list):
            raise json_error(web.HTTPBadRequest, "integrations is a list")
        made = [self.make(spec) for spec in specs]
        for item in made:
            self.items[item["id"]] = item
        return web.json_response({"integrations": made})

    async def admin_list(self, request):
        admin.check(request, self.state)
        room = request.query.get("room")
        return web.json_response({"integrations": [
            item for item in self.items.values() if room is None or item["roomId"] == room]})


def setup(app, state):
    integrations = Integrations(app, state)
    app["integrations.service"] = integrations
    state.settings[SETTING] = state.url(BASE)
    router = app.router
    router.add_get(BASE + "/integrations/rooms/{room_id}", integrations.list)
    router.add_delete(BASE + "/integrations/{type}/{integration_id}", integrations.remove)
    router.add_post("/admin/integrations", integrations.admin_add)
    router.add_get("/admin/integrations", integrations.admin_list)
