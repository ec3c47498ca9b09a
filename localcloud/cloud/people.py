"""People: the directory's self user and its rename (identityLookup), the
lookup of many people by id (mirolt), personal meeting room information
(vantor) and the personal meeting room claim (pravel).

All take the cloud-apps token:
- GET   /conversation/api/v1/users: the caller's person object
- PATCH /conversation/api/v1/users/user {"displayName"}: renames the caller
  (403 when the admin refuses the user's renames)
- GET   /mirolt/v1/people/?showAllTypes=true&id=<id>,<id>,...:
  {"items": [{"id", "emails", "displayName", "orgId", "type"}],
   "notFoundIds": [...]}, ids in Base64 of the service's own form
   "localcloud://us/PEOPLE/<uuid>"
- GET   /vantor/api/v1/vantors/meetingInfo/<user>?type=PERSONAL_ROOM&...:
  the user's personal meeting room
- POST  /pravel/api/v1/drovikmeetings/<room>/claim {"passcode", "userId",
  "preferred"}: makes the room the caller's personal meeting room

Refusals carry {"errorCode", "message", "errors"}. Nothing here logs a
token or a host PIN.
"""

import base64
import hashlib
import secrets
import time
import uuid

from aiohttp import web

from . import admin, convstore
from .transfer import error, read_object, rest_user

IDENTITY_BASE = "/conversation/api/v1"
MIROLT_BASE = "/mirolt/v1"
VANTOR_BASE = "/vantor/api/v1/vantors"
PRAVEL_BASE = "/pravel/api/v1/drovikmeetings"
APP_KEY = "people.directory"
ID_PREFIX = "localcloud://us/PEOPLE/"
ORG_PREFIX = "localcloud://us/ORGANIZATION/"
MEET_HOST = "meet.localcloud.invalid"
MAX_NAME = 256
MAX_IDS = 5000
MAX_SEEDED = 20000

BAD_REQUEST = 1400120
FORBIDDEN = 1403120
NOT_FOUND = 1404120
CONFLICT = 1409120


def bad(message):
    return error(web.HTTPBadRequest, BAD_REQUEST, message)


def public_id(prefix, value):
    return base64.b64encode((prefix + value).encode("utf-8")).decode("ascii")


class Directory:
    def __init__(self, state):
        self.state = state
        self.clear()

    def clear(self):
        self.rooms = {}             # user id -> {"name", "pin"}: claimed rooms
        self.rename_refused = set()  # user ids whose renames are refused

    def room_name(self, user):
        claimed = self.rooms.get(user["id"])
        if claimed is not None:
            return claimed["name"]
        return user["email"].split("@", 1)[0] + "@" + MEET_HOST

    def holder(self, name):
        """The user whose personal room the name is, or None."""
        lowered = name.lower()
        for uid, room in self.rooms.items():
            if room["name"].lower() == lowered:
                return uid
        return None

    def meeting_info(self, user):
        name = self.room_name(user)
        number = str(int(hashlib.sha256(name.lower().encode()).hexdigest(), 16))[:10]
        return {
            "meetingNumber": number,
            "numericCode": number,
            "sipMeetingUri": name,
            "uri": self.state.url(VANTOR_BASE + "/" + user["id"]),
            "globalDialInNumbers": [
                {"countryCode": "US", "number": "+1-555-0100", "tollfree": False},
                {"countryCode": "US", "number": "+1-555-0199", "tollfree": True}],
            "meetingLink": self.state.url("/meet/" + name.split("@", 1)[0]),
            "mavrelMeetingLink": self.state.url("/meet/" + name.split("@", 1)[0]),
            "callInNumbersInfo": {
                "globalCallInNumberUrl": self.state.url("/meet/numbers"),
                "callInTollFreeNumber": {"number": "+1-555-0199"},
                "callInTollNumber": {"number": "+1-555-0100"}},
            "meetingName": user["name"] + "'s Personal Room",
            "isPmr": True,
            "owner": user["id"],
        }

    def seed(self, count, domain):
        """count users made at once (no password), all of one new
        organisation: their ids."""
        org = str(uuid.uuid4())
        batch = secrets.token_hex(4)
        made = []
        for n in range(count):
            uid = str(uuid.uuid4())
            email = "person%d.%s@%s" % (n + 1, batch, domain)
            self.state.users[uid] = {"id": uid, "email": email,
                                     "name": "Person %d %s" % (n + 1, batch), "org_id": org}
            made.append(uid)
        return made


def directory_of(app):
    directory = app.get(APP_KEY)
    if directory is None:
        directory = Directory(app["state"])
        app[APP_KEY] = directory
        app["state"].on_reset(directory.clear)
    return directory


def setup(app, state):
    directory = directory_of(app)

    async def self_user(request):
        return web.json_response(convstore.person(rest_user(state, request)))

    async def rename(request):
        user = rest_user(state, request)
        body = await read_object(request, BAD_REQUEST)
        name = body.get("displayName")
        if not isinstance(name, str) or not name.strip() or len(name) > MAX_NAME:
            raise bad("displayName must be a text of 1 to %d characters" % MAX_NAME)
        if user["id"] in directory.rename_refused:
            raise error(web.HTTPForbidden, FORBIDDEN, "the user may not change the name")
        user["name"] = name.strip()
        return web.json_response(convstore.person(user))

    async def people(request):
        rest_user(state, request)
        ids = [i.strip() for i in request.query.get("id", "").split(",") if i.strip()]
        if not ids:
            raise bad("id must name at least one person")
        if len(ids) > MAX_IDS:
            raise bad("at most %d ids" % MAX_IDS)
        items, missing = [], []
        for given in dict.fromkeys(ids):
            user = state.users.get(given.lower())
            if user is None:
                missing.append(public_id(ID_PREFIX, given))
                continue
            items.append({"id": public_id(ID_PREFIX, user["id"]), "emails": [user["email"]],
                          "displayName": user["name"],
                          "orgId": public_id(ORG_PREFIX, user["org_id"]), "type": "person"})
        return web.json_response({"items": items, "notFoundIds": missing})

    async def meeting_info(request):
        rest_user(state, request)
        if request.query.get("type", "PERSONAL_ROOM") != "PERSONAL_ROOM":
            raise bad("only PERSONAL_ROOM information is served")
        user = state.users.get(request.match_info["user_id"].lower())
        if user is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "unknown user")
        return web.json_response(directory.meeting_info(user))

    async def claim(request):
        user = rest_user(state, request)
        body = await read_object(request, BAD_REQUEST)
        name = request.match_info["name"].strip()
        pin, owner = body.get("passcode"), body.get("userId")
        if not name or "/" in name or not isinstance(pin, str) or not pin \
                or not isinstance(owner, str) or not isinstance(body.get("preferred", True), bool):
            raise bad("a claim needs the room, a passcode and the userId")
        if owner.lower() != user["id"]:
            raise error(web.HTTPForbidden, FORBIDDEN, "a room is claimed for oneself only")
        holder = directory.holder(name)
        if holder is not None and holder != user["id"]:
            raise error(web.HTTPConflict, CONFLICT, "the room is another user's")
        directory.rooms[user["id"]] = {"name": name, "pin": pin}
        return web.json_response(directory.meeting_info(user))

    async def admin_seed(request):
        admin.check(request, state)
        body = await read_object(request, BAD_REQUEST)
        count, domain = body.get("count"), body.get("domain", "people.localcloud.invalid")
        if not isinstance(count, int) or isinstance(count, bool) or not 1 <= count <= MAX_SEEDED \
                or not isinstance(domain, str) or not domain or "@" in domain:
            raise bad("count must be 1 to %d, domain a domain name" % MAX_SEEDED)
        presence = body.get("presence", False)
        if not isinstance(presence, bool):
            raise bad("presence must be true or false")
        started = time.monotonic()
        made = directory.seed(count, domain)
        if presence:
            from . import presence as presence_service
            presence_service.store_of(app).seed(made)
        return web.json_response({"users": made,
                                  "seconds": round(time.monotonic() - started, 3)})

    async def admin_rename(request):
        admin.check(request, state)
        body = await read_object(request, BAD_REQUEST)
        user = state.find_user(body.get("user"))
        if user is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "unknown user")
        if not isinstance(body.get("allowed"), bool):
            raise bad("allowed must be true or false")
        if body["allowed"]:
            directory.rename_refused.discard(user["id"])
        else:
            directory.rename_refused.add(user["id"])
        return web.json_response({"allowed": body["allowed"]})

    r = app.router
    r.add_get(IDENTITY_BASE + "/users", self_user)
    r.add_patch(IDENTITY_BASE + "/users/user", rename)
    r.add_get(MIROLT_BASE + "/people", people)
    r.add_get(MIROLT_BASE + "/people/", people)
    r.add_get(VANTOR_BASE + "/meetingInfo/{user_id}", meeting_info)
    r.add_post(PRAVEL_BASE + "/{name}/claim", claim)
    r.add_post("/admin/people/seed", admin_seed)
    r.add_post("/admin/people/rename", admin_rename)
