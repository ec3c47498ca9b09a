"""Admin call that flags a room's messages for a user without pushing
anything: the flags another device of the user made while the client was
away, which only a flag sync brings in.

POST /admin/flags {"user", "room", "limit"?: 1-100000} flags the room's
posts and shares, oldest first (at most `limit`), for the user, who must be
a member: {"flags": [{"id", "activity"}]}; a post flagged before answers its
existing flag. 404 unknown user or room (or not a member), 400 bad field.
"""

from aiohttp import web

from . import admin, convstore
from .conversation import BASE
from .state import json_error, read_json_object


def setup(app, state):
    async def flag_room(request):
        admin.check(request, state)
        body = await read_json_object(request)
        user = state.find_user(body.get("user")) if isinstance(body.get("user"), str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        room_id = body.get("room")
        room = convstore.store_of(app).room(room_id) if isinstance(room_id, str) else None
        if room is None or not room.is_member(user["id"]):
            raise json_error(web.HTTPNotFound, "unknown room")
        limit = body.get("limit", 100000)
        if not isinstance(limit, int) or isinstance(limit, bool) or not 1 <= limit <= 100000:
            raise json_error(web.HTTPBadRequest, "limit must be a whole number from 1 to 100000")
        flags = app["flags.service"]
        made = []
        for activity in room.activities:
            if len(made) == limit:
                break
            if activity.verb not in ("post", "share") or activity.withheld:
                continue
            flag, _ = flags.flag(user["id"], state.url(BASE + "/activities/" + activity.id))
            made.append({"id": flag["id"], "activity": activity.id})
        return web.json_response({"flags": made})

    app.router.add_post("/admin/flags", flag_room)
