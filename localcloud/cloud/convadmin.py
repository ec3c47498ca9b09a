"""Admin calls of the conversation service: seeding rooms, acting as another
user, burning counters and withholding activities, and a view of the rooms.

Texts are encrypted the way a peer client encrypts them: a compact JWE
"dir"/"A256GCM" under the room's key, which the stand-in's key service holds
and hands to authorised members. No text or key appears in an answer or a
log line.

- POST /admin/conversation/seed {"user", "rooms", "activities", "peer"?, "peers"?}
- POST /admin/conversation/act {"user", "action", "room"?, ...}
- POST /admin/conversation/counters {"room", "burn"?, "withhold"?}
- GET  /admin/conversation/rooms[?user=]
"""

import base64
import json
import os
import time
import uuid

from aiohttp import web
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from . import admin, conversation, convstore, kms
from .state import json_error, read_json_object

MAX_ROOMS = 10000
MAX_ACTIVITIES = 500
# Bounds one seeding call's memory (2,000 rooms of 20 are 40,000).
MAX_SEEDED = 200000
MAX_PEERS = 1000
ACTIONS = ("post", "share", "delete", "flag", "unflag", "typing", "acknowledge")

_HEADER = base64.urlsafe_b64encode(
    json.dumps({"alg": "dir", "enc": "A256GCM"}, separators=(",", ":")).encode()
).rstrip(b"=")


def _b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def encrypt_text(key, text):
    """Compact JWE "dir"/"A256GCM" of text under the 32-byte key."""
    iv = os.urandom(12)
    sealed = AESGCM(key).encrypt(iv, text.encode("utf-8"), _HEADER)
    return "%s..%s.%s.%s" % (_HEADER.decode("ascii"), _b64(iv), _b64(sealed[:-16]),
                             _b64(sealed[-16:]))


def bad(message):
    return json_error(web.HTTPBadRequest, message)


def whole(body, name, low, high, default=None):
    value = body.get(name, default)
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise bad("%s must be a whole number from %d to %d" % (name, low, high))
    return value


def room_key(app, room):
    """The raw key new activities of the room are encrypted under."""
    key = kms.service_of(app).keys.get(room.default_key_url)
    if key is None:
        raise json_error(web.HTTPConflict, "the room has no key on the key service")
    return kms.b64url_decode(key["jwk"]["k"])


class ConversationAdmin:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.store = convstore.store_of(app)

    def user(self, key, name="user"):
        user = self.state.find_user(key) if isinstance(key, str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown " + name)
        return user

    def room(self, room_id):
        room = self.store.room(room_id) if isinstance(room_id, str) else None
        if room is None:
            raise json_error(web.HTTPNotFound, "unknown room")
        return room

    # -- seeding ------------------------------------------------------------

    def seed(self, user, peers, rooms, per_room):
        """rooms rooms of user and one of the peers (in turn), each with its
        own key and key resource, an encrypted title and per_room encrypted
        posts of the peer and the user in turn, published in the past,
        oldest room first. Nothing is pushed."""
        service = kms.service_of(self.app)
        people = {u["id"]: convstore.person(u["id"], self.state) for u in [user] + peers}
        total = rooms * (per_room + 1)
        published = convstore.now_ms() - total * 1000
        made = []
        for index in range(rooms):
            peer = peers[index % len(peers)]
            room = self.store.create_room(peer["id"], [user["id"]])
            raw = os.urandom(32)
            key_uri = kms.KEY_PREFIX + str(uuid.uuid4())
            resource_uri = kms.RESOURCE_PREFIX + str(uuid.uuid4())
            service.keys[key_uri] = {"uri": key_uri, "owner": peer["id"],
                                     "resource": resource_uri, "createDate": kms.now_iso(),
                                     "jwk": {"kty": "oct", "k": _b64(raw)}}
            service.resources[resource_uri] = {
                "uri": resource_uri, "keys": [key_uri],
                "auths": {str(uuid.uuid4()): peer["id"], str(uuid.uuid4()): user["id"]}}
            room.kms_resource_url = resource_uri
            room.default_key_url = room.title_key_url = key_uri
            room.vantor_url = self.state.url(conversation.VANTOR_BASE + "/" + room.id)
            room.title = encrypt_text(raw, "Seeded room %d" % (index + 1))
            room.published = published
            aesgcm = AESGCM(raw)
            for n in range(per_room):
                published += 1000
                actor = peer["id"] if n % 2 == 0 else user["id"]
                iv = os.urandom(12)
                sealed = aesgcm.encrypt(iv, ("Message %d" % (n + 1)).encode(), _HEADER)
                text = "%s..%s.%s.%s" % (_HEADER.decode("ascii"), _b64(iv),
                                         _b64(sealed[:-16]), _b64(sealed[-16:]))
                counter = room.next_counter()
                data = {"id": str(uuid.uuid4()), "objectType": "activity", "verb": "post",
                        "actor": people[actor], "published": convstore.iso(published),
                        "object": {"objectType": "comment", "displayName": text},
                        "target": {"objectType": "conversation", "id": room.id},
                        "encryptionKeyUrl": key_uri,
                        "vectorCounters": {"sourceDC": room.dc,
                                           "counters": {room.dc: counter}}}
                activity = convstore.Activity(room.id, actor, "post", published, counter, data)
                room.activities.append(activity)
                room.by_counter[counter] = activity
                self.store.activities[activity.id] = activity
            published += 1000
            room.last_activity = published - 1000 if per_room else room.published
            made.append(room.id)
        return made

    async def seed_call(self, request):
        admin.check(request, self.state)
        body = await read_json_object(request)
        user = self.user(body.get("user"))
        rooms = whole(body, "rooms", 1, MAX_ROOMS)
        per_room = whole(body, "activities", 0, MAX_ACTIVITIES, 20)
        if rooms * per_room > MAX_SEEDED:
            raise bad("at most %d activities per call" % MAX_SEEDED)
        if "peer" in body:
            peers = [self.user(body["peer"], "peer")]
        else:
            count = whole(body, "peers", 1, MAX_PEERS, 1)
            peers = []
            for n in range(1, count + 1):
                email = "peer%d@localcloud.invalid" % n
                peers.append(self.state.find_user(email)
                             or self.state.add_user(email, name="Peer %d" % n))
        if any(p["id"] == user["id"] for p in peers):
            raise bad("the peer must be someone else")
        started = time.monotonic()
        made = self.seed(user, peers, rooms, per_room)
        return web.json_response({"rooms": made, "peer": peers[0]["id"],
                                  "peers": [p["id"] for p in peers],
                                  "seconds": round(time.monotonic() - started, 3)})

    # -- acting as someone --------------------------------------------------

    async def act_call(self, request):
        admin.check(request, self.state)
        body = await read_json_object(request)
        actor = self.user(body.get("user"))
        action = body.get("action")
        if action not in ACTIONS:
            raise bad("action must be one of " + ", ".join(ACTIONS))
        if action == "unflag":
            flags = self.app["flags.service"]
            flag = flags.unflag(actor["id"], body.get("flag"))
            await flags.announce(actor["id"], flag, "delete")
            return web.json_response({})
        room = self.store.require_member(body.get("room"), actor["id"])
        service = self.app["conversation.service"]
        if action == "typing":
            typing = body.get("typing", True)
            if not isinstance(typing, bool):
                raise bad("typing must be true or false")
            await service.push_typing(room, actor["id"],
                                      "status.start_typing" if typing else "status.stop_typing")
            return web.json_response({})
        if action in ("post", "share"):
            activity = await self.say(room, actor, action, body)
            return web.json_response(activity.data)
        target = self.store.activity(body.get("activity")) \
            if isinstance(body.get("activity"), str) else None
        if target is None or target.room_id != room.id:
            raise json_error(web.HTTPNotFound, "unknown activity in this room")
        if action == "flag":
            flags = self.app["flags.service"]
            item = self.state.url(conversation.BASE + "/activities/" + target.id)
            flag, made = flags.flag(actor["id"], item)
            if made:
                await flags.announce(actor["id"], flag, "create")
            return web.json_response({k: v for k, v in flag.items() if not k.startswith("_")})
        obj = {"objectType": "activity", "id": target.id}
        envelope = {"objectType": "activity", "verb": action, "object": obj,
                    "actor": {"objectType": "person", "id": actor["id"]},
                    "target": {"objectType": "conversation", "id": room.id}}
        handler = conversation.VERBS[action]
        answer = await handler(service, actor["id"], envelope)
        return answer

    async def say(self, room, actor, verb, body):
        text = body.get("text", "")
        if not isinstance(text, str):
            raise bad("text must be a text")
        key = room_key(self.app, room)
        obj = {"objectType": "comment" if verb == "post" else "content",
               "displayName": encrypt_text(key, text) if text else "", "content": None}
        mentions = body.get("mentions", [])
        if not isinstance(mentions, list) or not all(isinstance(m, str) for m in mentions):
            raise bad("mentions must list user ids")
        if mentions:
            obj["mentions"] = {"items": [{"objectType": "person", "id": m} for m in mentions]}
        if verb == "share":
            files = body.get("files")
            if not isinstance(files, list) or not files or not all(
                    isinstance(f, dict) and isinstance(f.get("name", ""), str) for f in files):
                raise bad("a share needs files: [{\"name\", \"url\"?, \"scr\"?, ...}]")
            obj["contentCategory"] = "documents"
            obj["files"] = {"items": [self.file_item(key, f) for f in files]}
        temp_id = body.get("clientTempId") or str(uuid.uuid4())
        activity = self.store.add_activity(
            room, actor["id"], verb, obj, client_temp_id=temp_id,
            encryption_key_url=room.default_key_url, mentions=mentions)
        await self.app["conversation.service"].publish(room, activity)
        return activity

    @staticmethod
    def file_item(key, spec):
        item = {"objectType": "file", "displayName": encrypt_text(key, spec.get("name", "file")),
                "mimeType": spec.get("mimeType", "application/octet-stream"),
                "fileSize": spec.get("fileSize", 0), "url": spec.get("url", ""),
                "scr": spec.get("scr", "")}
        if "image" in spec:
            item["image"] = spec["image"]
        return item

    # -- counters and inspection -------------------------------------------

    async def counters_call(self, request):
        admin.check(request, self.state)
        body = await read_json_object(request)
        room = self.room(body.get("room"))
        burnt = room.burn(whole(body, "burn", 0, MAX_ACTIVITIES, 0))
        withhold = whole(body, "withhold", 0, MAX_ACTIVITIES, 0)
        if withhold:
            self.store.withhold_next[room.id] = self.store.withhold_next.get(room.id, 0) + withhold
        return web.json_response({"dataCenter": room.dc, "counter": room.counter,
                                  "burnt": burnt,
                                  "withholding": self.store.withhold_next.get(room.id, 0)})

    async def rooms_call(self, request):
        admin.check(request, self.state)
        rooms = self.store.rooms.values()
        if "user" in request.query:
            user = self.user(request.query["user"])
            rooms = [r for r in rooms if r.is_member(user["id"]) or user["id"] in r.left]
        return web.json_response({"rooms": [{
            "id": r.id, "members": r.members, "left": sorted(r.left),
            "moderators": sorted(r.moderators), "tags": sorted(r.tags),
            "dataCenter": r.dc, "counter": r.counter, "activities": len(r.activities),
            "withheld": [a.id for a in r.activities if a.withheld],
            "defaultActivityEncryptionKeyUrl": r.default_key_url,
            "kmsResourceObjectUrl": r.kms_resource_url, "deleted": r.deleted,
        } for r in rooms]})


def setup(app, state):
    calls = ConversationAdmin(app, state)
    app.router.add_post("/admin/conversation/seed", calls.seed_call)
    app.router.add_post("/admin/conversation/act", calls.act_call)
    app.router.add_post("/admin/conversation/counters", calls.counters_call)
    app.router.add_get("/admin/conversation/rooms", calls.rooms_call)
