"""The conversation service: rooms, activities, vector counters, mentions,
typing, user lookup, key healing, and the meeting information at a room's
call address.

Every path takes the cloud-apps token. A room is visible only to its
members: anyone else gets 404 with errorCode 1404001, as for a room that does
not exist. In a locked room only moderators change people, the title and the
moderators (403, errorCode 1403001). Malformed bodies and queries get 400 with
errorCode 1400006; a one-to-one room that exists already, or a person who is
already a member, 409 with errorCode 1409001. Each accepted activity goes to
the members' event-channel connections as "conversation.activity".

Key-service messages carried in a body ("kmsMessage") go to the stand-in's
key service; what it answers is pushed to the caller and, for key binding,
also returned. Nothing here logs a text, a token or a key.
"""

import hashlib
import json
import os
import uuid

from aiohttp import web

from . import convstore, eventchannel, kms
from .convstore import BAD_REQUEST, CONFLICT, FORBIDDEN, NOT_FOUND, error, now_ms

BASE = "/conversation/api/v1"
VANTOR_BASE = "/vantor/api/v1/loci"
REST_SCOPE = "teliq:all"

NOTIFICATION_TAGS = {
    "MENTION_NOTIFICATIONS_ON": "MENTION_NOTIFICATIONS_OFF",
    "MENTION_NOTIFICATIONS_OFF": "MENTION_NOTIFICATIONS_ON",
    "MESSAGE_NOTIFICATIONS_ON": "MESSAGE_NOTIFICATIONS_OFF",
    "MESSAGE_NOTIFICATIONS_OFF": "MESSAGE_NOTIFICATIONS_ON",
}
# Verbs whose activities only the acting user hears of.
PRIVATE_VERBS = ("favorite", "unfavorite", "mute", "unmute", "tag", "untag", "hide")
# Verbs that bring a room up in its members' lists.
READABLE_VERBS = ("post", "share", "create", "add", "leave", "update", "assign",
                  "unassign", "assignModerator", "unassignModerator", "lock", "unlock")
VIEWABLE_VERBS = ("post", "share")
TYPING_EVENTS = ("status.start_typing", "status.stop_typing")
MAX_LIMIT = 10000


def compact(value):
    # Room lists of thousands of rooms: the encoder is most of the time.
    return json.dumps(value, separators=(",", ":"), check_circular=False)


def answer(value):
    return web.json_response(value, dumps=compact)


def bad(message):
    return error(web.HTTPBadRequest, BAD_REQUEST, message)


def not_found(message="conversation not found"):
    return error(web.HTTPNotFound, NOT_FOUND, message)


def forbidden(message):
    return error(web.HTTPForbidden, FORBIDDEN, message)


def conflict(message):
    return error(web.HTTPConflict, CONFLICT, message)


def is_uuid(value):
    if not isinstance(value, str):
        return False
    try:
        return str(uuid.UUID(value)) == value.lower()
    except ValueError:
        return False


async def read_body(request, kind=dict):
    raw = await request.read()
    try:
        value = json.loads(raw.decode("utf-8")) if raw.strip() else None
    except (UnicodeDecodeError, ValueError):
        raise bad("malformed JSON body")
    if not isinstance(value, kind):
        raise bad("the body must be a JSON " + ("object" if kind is dict else "array"))
    return value


def int_param(request, name, default=None, low=0, high=MAX_LIMIT):
    text = request.query.get(name)
    if text is None or text == "":
        return default
    try:
        value = int(text)
    except ValueError:
        raise bad(name + " must be a whole number")
    if not low <= value <= high:
        raise bad(name + " is out of range")
    return value


def time_param(request, name):
    """Milliseconds, or None when absent or empty; 400 when unreadable."""
    text = request.query.get(name)
    if text is None or text == "":
        return None
    value = convstore.parse_time(text)
    if value is None:
        raise bad(name + " must be milliseconds or an ISO-8601 time")
    return value


def object_id(body, kind=None):
    obj = body.get("object")
    if not isinstance(obj, dict):
        raise bad("the activity needs an object")
    if kind is not None and obj.get("objectType") != kind:
        raise bad("the object must be of type " + kind)
    if not is_uuid(obj.get("id")):
        raise bad("the object needs an id")
    return obj["id"].lower()


class ConversationService:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.store = convstore.store_of(app)
        # (actor id, clientTempId) of a room creation -> room id.
        self.created = {}
        state.on_reset(self.created.clear)
        # Handlers other services add for a verb on an object type
        # (teams: archive, unarchive, update of a team): (verb, objectType)
        # -> async fn(user id, body).
        self.object_verbs = {}

    # -- common -------------------------------------------------------------

    def caller(self, request):
        record = self.state.authenticate(request, REST_SCOPE)
        if record["user"] is None:
            raise json_forbidden()
        return record["user"]

    @staticmethod
    def shown(activity, viewer):
        """Whether the viewer gets the activity in lists: withheld ones only
        through the missing-activities query, personal ones only to their
        actor."""
        return not activity.withheld and (activity.verb not in PRIVATE_VERBS
                                          or activity.actor_id == viewer)

    def visible(self, room, viewer):
        return [a for a in room.activities if self.shown(a, viewer)]

    async def carry(self, user_id, body):
        """Hands the body's key-service message to the key service: the
        sealed answer, or None without a message. A message the key service
        refuses fails the request (401 when it refused the credential, so
        the client resends with a fresh one)."""
        if "kmsMessage" not in body:
            return None
        text = body["kmsMessage"]
        if not isinstance(text, str) or not text:
            raise bad("kmsMessage must be a text")
        try:
            status, sealed = await kms.process_carried(self.app, user_id, text)
        except kms.BadMessage:
            raise bad("the kmsMessage cannot be read")
        if status == 401:
            raise error(web.HTTPUnauthorized, 1401001,
                        "the key service refused the credential", kmsMessage=sealed)
        if status >= 400:
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "the key service refused the kmsMessage", kmsMessage=sealed)
        return sealed

    def key_resource(self, key_uri):
        key = kms.service_of(self.app).keys.get(key_uri) if key_uri else None
        return key["resource"] if key is not None else None

    async def publish(self, room, activity, recipients=None):
        alert = "full" if activity.verb in VIEWABLE_VERBS else "none"
        if activity.verb in PRIVATE_VERBS:
            recipients = [activity.actor_id]
        await self.store.publish(self.app, room, activity, recipients, alert)

    def room_answer(self, room, user_id, activities):
        return answer(self.store.room_view(room, user_id, activities))

    # -- rooms --------------------------------------------------------------

    def last_activities(self, room, viewer, limit, since=None, before=None,
                        viewable_only=False):
        out = []
        for activity in reversed(room.activities):
            if len(out) >= limit:
                break
            if not self.shown(activity, viewer):
                continue
            if before is not None and activity.published >= before:
                continue
            if since is not None and activity.published <= since:
                break
            if viewable_only and activity.verb not in VIEWABLE_VERBS:
                continue
            out.append(activity)
        out.reverse()
        return out

    async def list_rooms(self, request):
        user = self.caller(request)
        limit = int_param(request, "conversationsLimit", 100, 0)
        since = time_param(request, "sinceDate")
        viewable_only = request.query.get("lastViewableActivityOnly") == "true"
        activities = 1 if viewable_only else int_param(request, "activitiesLimit", 0, 0)
        participants = int_param(request, "participantsLimit", None, 0)
        items = []
        for room in self.store.rooms_of(user["id"]):
            if len(items) >= limit:
                break
            if since is not None and room.last_activity <= since:
                break   # most recent first: the rest are older still
            chosen = self.last_activities(room, user["id"], activities,
                                          viewable_only=viewable_only)
            items.append(self.store.room_view(room, user["id"], chosen, participants))
        return answer({"items": items})

    async def left_rooms(self, request):
        user = self.caller(request)
        limit = int_param(request, "conversationsLimit", 100, 0)
        since, until = time_param(request, "sinceDate"), time_param(request, "maxDate")
        rooms = []
        for room in self.store.rooms_of(user["id"], joined=False, left=True):
            when = room.left[user["id"]]
            if (since is None or when > since) and (until is None or when <= until):
                rooms.append((when, room))
        rooms.sort(key=lambda pair: pair[0], reverse=True)
        return web.json_response({"items": [self.store.room_view(room, user["id"])
                                            for _, room in rooms[:limit]]})

    async def get_room(self, request):
        user = self.caller(request)
        room = self.store.require_member(request.match_info["room_id"], user["id"])
        limit = int_param(request, "activitiesLimit", 0, 0)
        chosen = self.last_activities(room, user["id"], limit,
                                      time_param(request, "sinceDate"),
                                      time_param(request, "beforeDate"))
        return self.room_answer(room, user["id"], chosen)

    async def one_to_one(self, request):
        user = self.caller(request)
        other = request.match_info["user_id"]
        room = self.store.one_to_one_with(user["id"], other) if is_uuid(other) else None
        if room is None or not room.is_member(user["id"]):
            raise not_found("no one-to-one conversation with this person")
        limit = int_param(request, "activitiesLimit", 0, 0)
        return self.room_answer(room, user["id"], self.last_activities(room, user["id"], limit))

    def participants_of(self, user, items):
        """The room's people (the creator first) and the people the
        creation's "add" activities name, in their order."""
        people, added = [user["id"]], []
        for item in items:
            if not isinstance(item, dict) or item.get("verb") != "add":
                raise bad("after the create activity only add activities may follow")
            person_id = object_id(item, "person")
            if person_id not in self.state.users:
                raise bad("unknown person " + person_id)
            if person_id not in people:
                people.append(person_id)
            if person_id not in added:
                added.append(person_id)
        return people, added

    async def create_room(self, request):
        user = self.caller(request)
        body = await read_body(request)
        if body.get("objectType") != "conversation":
            raise bad("objectType must be conversation")
        activities = body.get("activities")
        items = activities.get("items") if isinstance(activities, dict) else None
        if not isinstance(items, list) or not items or not isinstance(items[0], dict) \
                or items[0].get("verb") != "create":
            raise bad("activities.items must start with a create activity")
        temp_id = items[0].get("clientTempId")
        if temp_id is not None and not isinstance(temp_id, str):
            raise bad("clientTempId must be a text")
        tags = body.get("tags", [])
        if not isinstance(tags, list) or not all(isinstance(t, str) for t in tags):
            raise bad("tags must be a list of texts")
        texts = {}
        for key in ("displayName", "encryptionKeyUrl", "defaultActivityEncryptionKeyUrl"):
            value = body.get(key, "")
            if not isinstance(value, str):
                raise bad(key + " must be a text")
            texts[key] = value
        people, added = self.participants_of(user, items[1:])
        one_to_one = "ONE_ON_ONE" in tags
        done = self.created.get((user["id"], temp_id)) if temp_id else None
        if done is not None and self.store.room(done) is not None:
            room = self.store.room(done)
            return self.room_answer(room, user["id"], self.visible(room, user["id"]))
        if one_to_one:
            if len(people) != 2:
                raise bad("a one-to-one conversation has exactly two people")
            existing = self.store.one_to_one_with(people[0], people[1])
            # Only a room the caller is still in conflicts: that is the one
            # the client's lookup then finds.
            if existing is not None and existing.is_member(user["id"]):
                raise conflict("a one-to-one conversation with this person exists")
        await self.carry(user["id"], body)
        room = self.store.create_room(user["id"], people[1:], one_to_one)
        room.title = texts["displayName"]
        room.title_key_url = texts["encryptionKeyUrl"]
        room.default_key_url = texts["defaultActivityEncryptionKeyUrl"]
        room.kms_resource_url = self.key_resource(room.default_key_url) or ""
        room.vantor_url = self.state.url(VANTOR_BASE + "/" + room.id)
        if temp_id:
            self.created[(user["id"], temp_id)] = room.id
        made = [self.store.add_activity(room, user["id"], "create",
                                        {"objectType": "conversation", "id": room.id},
                                        client_temp_id=temp_id)]
        for person_id in added:
            made.append(self.store.add_activity(
                room, user["id"], "add", convstore.person(person_id, self.state)))
        for activity in made:
            await self.publish(room, activity)
        return self.room_answer(room, user["id"], made)

    # -- activities ---------------------------------------------------------

    async def activities(self, request):
        user = self.caller(request)
        room = self.store.require_member(request.query.get("conversationId"), user["id"])
        limit = int_param(request, "limit", 50, 1)
        if "maxDate" in request.query:
            chosen = self.last_activities(room, user["id"], limit,
                                          before=time_param(request, "maxDate"))
        elif "midDate" in request.query:
            mid = time_param(request, "midDate")
            if mid is None:
                raise bad("midDate is required")
            half = max(1, limit // 2)
            chosen = self.last_activities(room, user["id"], half, before=mid + 1)
            chosen += [a for a in self.visible(room, user["id"])
                       if a.published > mid][:limit - len(chosen)]
        else:
            chosen = self.last_activities(room, user["id"], limit)
        return answer({"items": [a.data for a in chosen]})

    async def missing(self, request):
        user = self.caller(request)
        room = self.store.require_member(request.query.get("conversationID"), user["id"])
        dc = request.query.get("dc", "")
        text = request.query.get("counters", "")
        try:
            counters = [int(c) for c in text.split(",")] if text else []
        except ValueError:
            raise bad("counters must be whole numbers separated by commas")
        if any(c < 0 for c in counters) or len(counters) > MAX_LIMIT:
            raise bad("counters are out of range")
        entries = []
        if dc == room.dc:
            entries = [room.counter_entry(c) for c in counters if 0 < c <= room.counter]
        return web.json_response({"conversationID": room.id, "dataCenter": room.dc,
                                  "vectorCounterActivities": entries})

    async def mentions(self, request):
        user = self.caller(request)
        since = time_param(request, "sinceDate")
        limit = int_param(request, "limit", 50, 0)
        found = []
        for room in self.store.rooms_of(user["id"]):
            for activity in room.activities:
                if (user["id"] in activity.mentions and not activity.withheld
                        and (since is None or activity.published > since)):
                    found.append(activity)
        found.sort(key=lambda a: a.published)
        return web.json_response({"items": [a.data for a in found[-limit:]] if limit else []})

    async def bulk_fetch(self, request):
        user = self.caller(request)
        body = await read_body(request)
        urls = body.get("activityUrls")
        if not isinstance(urls, list) or not all(isinstance(u, str) for u in urls):
            raise bad("activityUrls must be a list of texts")
        if len(urls) > MAX_LIMIT:
            raise bad("too many activityUrls")
        out = []
        for url in urls:
            activity = self.store.activity(url.rstrip().rsplit("/", 1)[-1].lower())
            room = self.store.room(activity.room_id) if activity is not None else None
            if room is None or not room.is_member(user["id"]) \
                    or not self.shown(activity, user["id"]):
                out.append({"status": 404, "url": url})
            else:
                out.append({"status": 200, "url": url, "data": {"activity": activity.data}})
        return answer({"multistatus": out})

    async def post_share(self, request):
        return await self.post_activity(request, share_path=True)

    async def post_activity(self, request, share_path=False):
        user = self.caller(request)
        body = await read_body(request)
        if body.get("objectType") != "activity":
            raise bad("objectType must be activity")
        verb = body.get("verb")
        handler = VERBS.get(verb) if isinstance(verb, str) else None
        obj = body.get("object")
        kind = obj.get("objectType") if isinstance(obj, dict) else None
        special = (self.object_verbs.get((verb, kind))
                   if isinstance(verb, str) and isinstance(kind, str) else None)
        if handler is None and special is None:
            raise bad("unknown verb")
        if share_path != (verb == "share"):
            raise bad("shares are posted to content, everything else to activities")
        actor = body.get("actor")
        if not isinstance(actor, dict) or actor.get("id") != user["id"]:
            raise bad("the actor must be the caller")
        temp_id = body.get("clientTempId")
        if temp_id is not None and not isinstance(temp_id, str):
            raise bad("clientTempId must be a text")
        key_url = body.get("encryptionKeyUrl")
        if key_url is not None and not isinstance(key_url, str):
            raise bad("encryptionKeyUrl must be a text")
        done = self.repeated_post(user["id"], body) if temp_id else None
        if done is not None:
            return web.json_response(done.data)
        if special is not None:
            return await special(user["id"], body)
        return await handler(self, user["id"], body)

    def repeated_post(self, user_id, body):
        """The activity this actor already made with the body's clientTempId
        in the room it names, or None."""
        target = body.get("target")
        room_id = target.get("id") if isinstance(target, dict) else None
        if target is None or (isinstance(target, dict) and target.get("objectType") == "team"):
            obj = body.get("object")
            room_id = obj.get("id") if isinstance(obj, dict) else None
        room = self.store.room(room_id) if isinstance(room_id, str) else None
        if room is None or not room.is_member(user_id):
            return None
        return self.store.find_temp(room, user_id, body["clientTempId"])

    def target_room(self, body, user_id):
        target = body.get("target")
        if not isinstance(target, dict) or target.get("objectType") != "conversation":
            raise bad("the target must be a conversation")
        return self.store.require_member(target.get("id"), user_id)

    def check_unlocked(self, room, user_id):
        if room.locked and not room.is_moderator(user_id):
            raise forbidden("only moderators change a locked conversation")

    async def add(self, room, user_id, verb, obj=None, body=None, target=None, extra=None,
                  mentions=(), recipients=None):
        body = body or {}
        activity = self.store.add_activity(
            room, user_id, verb, obj, target=target, client_temp_id=body.get("clientTempId"),
            encryption_key_url=body.get("encryptionKeyUrl"), extra=extra,
            mentions=mentions, readable=verb in READABLE_VERBS,
            counted=verb not in PRIVATE_VERBS)
        await self.publish(room, activity, recipients)
        return activity

    async def do_post(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        kind = "content" if body["verb"] == "share" else "comment"
        if not isinstance(obj, dict) or obj.get("objectType") != kind:
            raise bad("the object must be of type " + kind)
        if kind == "comment" and not isinstance(obj.get("displayName"), str):
            raise bad("a comment needs a displayName")
        if kind == "content":
            files = obj.get("files")
            items = files.get("items") if isinstance(files, dict) else None
            if not isinstance(items, list) or not items or not all(
                    isinstance(i, dict) for i in items):
                raise bad("shared content needs files.items")
        mentions = []
        listed = obj.get("mentions")
        if listed is not None:
            items = listed.get("items") if isinstance(listed, dict) else None
            if not isinstance(items, list) or not all(
                    isinstance(i, dict) and is_uuid(i.get("id")) for i in items):
                raise bad("mentions.items must list people with ids")
            mentions = [i["id"].lower() for i in items]
        activity = await self.add(room, user_id, body["verb"], obj, body, mentions=mentions)
        return web.json_response(activity.data)

    async def do_acknowledge(self, user_id, body):
        room = self.target_room(body, user_id)
        seen = self.store.activity(object_id(body, "activity"))
        if seen is None or seen.room_id != room.id:
            raise not_found("activity not found")
        room.seen[user_id] = seen.id
        activity = await self.add(room, user_id, "acknowledge",
                                  {"objectType": "activity", "id": seen.id}, body)
        return web.json_response(activity.data)

    async def do_delete(self, user_id, body):
        room = self.target_room(body, user_id)
        victim = self.store.activity(object_id(body, "activity"))
        if victim is None or victim.room_id != room.id or victim.verb not in VIEWABLE_VERBS:
            raise not_found("activity not found")
        if victim.actor_id != user_id and not room.is_moderator(user_id):
            raise forbidden("only the sender or a moderator deletes a message")
        kept = {k: v for k, v in victim.data.items() if k not in ("object", "verb")}
        victim.data = dict(kept, verb="tombstone",
                           object={"objectType": victim.data["object"]["objectType"]})
        victim.verb = "tombstone"
        victim.mentions = ()
        activity = await self.add(room, user_id, "delete",
                                  {"objectType": "activity", "id": victim.id,
                                   "verb": "tombstone"}, body)
        return web.json_response(activity.data)

    async def do_user_tag(self, user_id, body):
        room = self.target_room(body, user_id)
        verb = body["verb"]
        tag = {"favorite": "FAVORITE", "unfavorite": "FAVORITE",
               "mute": "MUTED", "unmute": "MUTED"}[verb]
        tags = room.user_tags.setdefault(user_id, set())
        if verb in ("favorite", "mute"):
            tags.add(tag)
        else:
            tags.discard(tag)
        activity = await self.add(room, user_id, verb,
                                  {"objectType": "conversation", "id": room.id}, body)
        return web.json_response(activity.data)

    async def do_notification_tag(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        wanted = obj.get("tags") if isinstance(obj, dict) else None
        if not isinstance(wanted, list) or not wanted or not all(
                t in NOTIFICATION_TAGS for t in wanted):
            raise bad("object.tags must name notification tags")
        tags = room.user_tags.setdefault(user_id, set())
        for tag in wanted:
            if body["verb"] == "tag":
                tags.discard(NOTIFICATION_TAGS[tag])
                tags.add(tag)
            else:
                tags.discard(tag)
        activity = await self.add(room, user_id, body["verb"],
                                  {"objectType": "conversation", "id": room.id,
                                   "tags": list(wanted)}, body)
        return web.json_response(activity.data)

    async def do_lock(self, user_id, body):
        room = self.target_room(body, user_id)
        self.check_unlocked(room, user_id)
        if body["verb"] == "lock":
            room.tags.add("LOCKED")
            if not room.moderators:
                # A locked room without moderators could never be changed again.
                room.moderators.add(user_id)
        else:
            room.tags.discard("LOCKED")
        activity = await self.add(room, user_id, body["verb"],
                                  {"objectType": "conversation", "id": room.id}, body)
        return web.json_response(activity.data)

    async def do_moderator(self, user_id, body):
        room = self.target_room(body, user_id)
        person_id = object_id(body, "person")
        self.check_unlocked(room, user_id)
        if not room.is_member(person_id):
            raise not_found("the person is not a member")
        if body["verb"] == "assignModerator":
            room.moderators.add(person_id)
        else:
            room.moderators.discard(person_id)
        activity = await self.add(room, user_id, body["verb"],
                                  convstore.person(person_id, self.state), body)
        return web.json_response(activity.data)

    async def do_add(self, user_id, body):
        target = body.get("target")
        if isinstance(target, dict) and target.get("objectType") == "team":
            return await self.do_move(user_id, body)
        room = self.target_room(body, user_id)
        person_id = object_id(body, "person")
        self.check_unlocked(room, user_id)
        if room.one_to_one:
            raise bad("a one-to-one conversation takes no more people")
        if person_id not in self.state.users:
            raise bad("unknown person")
        if room.is_member(person_id):
            raise conflict("the person is already a member")
        await self.carry(user_id, body)
        self.store.add_member(room, person_id)
        activity = await self.add(room, user_id, "add",
                                  convstore.person(person_id, self.state), body)
        return web.json_response(activity.data)

    async def do_leave(self, user_id, body):
        room = self.target_room(body, user_id)
        person_id = object_id(body, "person")
        if person_id != user_id:
            self.check_unlocked(room, user_id)
        if not room.is_member(person_id):
            raise conflict("the person is not a member")
        await self.carry(user_id, body)
        recipients = list(room.members)
        activity = await self.add(room, user_id, "leave",
                                  convstore.person(person_id, self.state), body,
                                  recipients=recipients)
        self.store.remove_member(room, person_id)
        return web.json_response(activity.data)

    async def do_move(self, user_id, body):
        target = body.get("target")
        if not isinstance(target, dict) or target.get("objectType") != "team" \
                or not is_uuid(target.get("id")):
            raise bad("a move names a team as its target")
        room = self.store.require_member(object_id(body, "conversation"), user_id)
        await self.carry(user_id, body)
        room.team_id = target["id"].lower() if body["verb"] == "add" else None
        obj = dict(body["object"], id=room.id)
        activity = await self.add(room, user_id, body["verb"], obj, body, target=target)
        return web.json_response(activity.data)

    async def do_remove(self, user_id, body):
        return await self.do_move(user_id, body)

    async def do_hide(self, user_id, body):
        room = self.store.require_member(object_id(body, "conversation"), user_id)
        room.user_tags.setdefault(user_id, set()).add("HIDDEN")
        activity = await self.add(room, user_id, "hide",
                                  {"objectType": "conversation", "id": room.id}, body)
        return web.json_response(activity.data)

    async def do_update(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        if not isinstance(obj, dict) or obj.get("objectType") != "conversation" \
                or not isinstance(obj.get("displayName"), str):
            raise bad("an update names the conversation and its displayName")
        self.check_unlocked(room, user_id)
        room.title = obj["displayName"]
        room.title_key_url = body.get("encryptionKeyUrl") or room.title_key_url
        activity = await self.add(room, user_id, "update", dict(obj, id=room.id), body)
        return web.json_response(activity.data)

    async def do_update_key(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        if not isinstance(obj, dict) or obj.get("objectType") != "conversation":
            raise bad("updateKey names the conversation")
        key_uri = obj.get("defaultActivityEncryptionKeyUrl")
        if not isinstance(key_uri, str) or not key_uri:
            raise bad("updateKey needs object.defaultActivityEncryptionKeyUrl")
        if room.kms_resource_url and self.makes_resource(user_id, body):
            raise conflict("the conversation has a key resource already")
        sealed = await self.carry(user_id, body)
        resource = self.key_resource(key_uri)
        if not resource:
            raise bad("the key is bound to no resource")
        if room.kms_resource_url and resource != room.kms_resource_url:
            raise bad("the key belongs to another resource")
        room.kms_resource_url = resource
        room.default_key_url = key_uri
        if not room.title_key_url:
            room.title_key_url = obj.get("encryptionKeyUrl") or key_uri
        answered = dict(obj, id=room.id, kmsResourceObjectUrl=resource)
        extra = {"kmsMessage": sealed} if sealed else None
        activity = await self.add(room, user_id, "updateKey", answered, body, extra=extra)
        return web.json_response(activity.data)

    def makes_resource(self, user_id, body):
        """Whether the carried key-service message creates a resource (a
        room's first key resource) rather than binding a key to one."""
        text = body.get("kmsMessage")
        if not isinstance(text, str):
            return False
        try:
            request, _ = kms.service_of(self.app).open_message(user_id, text)
        except kms.BadMessage:
            return False
        return request.get("method") == "create" and request.get("uri") == "/resources"

    async def do_assign(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        files = obj.get("files") if isinstance(obj, dict) else None
        items = files.get("items") if isinstance(files, dict) else None
        if not isinstance(obj, dict) or obj.get("objectType") != "content" \
                or not isinstance(items, list) or not items \
                or not all(isinstance(i, dict) and i.get("objectType") == "file" for i in items):
            raise bad("assign needs content with files.items")
        await self.carry(user_id, body)
        room.avatar = obj
        room.avatar_key_url = body.get("encryptionKeyUrl") or ""
        activity = await self.add(room, user_id, "assign", obj, body)
        return web.json_response(activity.data)

    async def do_unassign(self, user_id, body):
        room = self.target_room(body, user_id)
        obj = body.get("object")
        if not isinstance(obj, dict) or obj.get("objectType") != "content":
            raise bad("unassign names content")
        room.avatar = None
        room.avatar_key_url = ""
        activity = await self.add(room, user_id, "unassign", {"objectType": "content"}, body)
        return web.json_response(activity.data)

    # -- typing, people, keys, meetings ------------------------------------

    async def typing(self, request):
        user = self.caller(request)
        body = await read_body(request)
        event_type = body.get("eventType")
        if event_type not in TYPING_EVENTS:
            raise bad("eventType must be status.start_typing or status.stop_typing")
        room = self.store.require_member(body.get("conversationId"), user["id"])
        await self.push_typing(room, user["id"], event_type)
        return web.json_response({})

    async def push_typing(self, room, user_id, event_type):
        event = {"id": str(uuid.uuid4()), "timestamp": now_ms(),
                 "data": {"eventType": event_type, "conversationId": room.id,
                          "actor": convstore.person(user_id, self.state)}}
        for member in room.members:
            if member != user_id:
                await eventchannel.push_event(self.app, member, event)

    async def users(self, request):
        self.caller(request)
        body = await read_body(request, list)
        create = request.query.get("shouldCreateUsers") == "true"
        if len(body) > MAX_LIMIT or not all(
                isinstance(i, dict) and isinstance(i.get("email"), str) and "@" in i["email"]
                for i in body):
            raise bad("the body must list {\"email\": address} objects")
        answer = {}
        for item in body:
            email = item["email"]
            found = self.state.find_user(email)
            if found is None and create:
                found = self.state.add_user(email)
            if found is not None:
                answer[email] = {"id": found["id"], "email": found["email"],
                                 "displayName": found["name"], "orgId": found["org_id"]}
        return web.json_response(answer)

    async def heal(self, request):
        user = self.caller(request)
        room = self.store.require_member(request.query.get("conversationId"), user["id"])
        if not room.one_to_one:
            raise bad("only one-to-one conversations are healed")
        if request.query.get("resetKey") != "true":
            return web.json_response({"id": room.id})
        uri, resource = new_room_key(self.app, room, user["id"])
        await self.add(room, user["id"], "updateKey",
                       {"objectType": "conversation", "id": room.id,
                        "defaultActivityEncryptionKeyUrl": uri,
                        "kmsResourceObjectUrl": resource})
        return web.json_response({"id": room.id, "defaultActivityEncryptionKeyUrl": uri,
                                  "kmsResourceObjectUrl": resource})

    async def meeting_info(self, request):
        user = self.caller(request)
        room = self.store.require_member(request.match_info["room_id"], user["id"])
        number = str(int(hashlib.sha256(room.id.encode()).hexdigest(), 16))[:10]
        return web.json_response({
            "meetingNumber": number,
            "numericCode": number,
            "sipMeetingUri": number + "@meet.localcloud.invalid",
            "uri": room.vantor_url,
            "globalDialInNumbers": [
                {"countryCode": "US", "number": "+1-555-0100", "tollfree": False},
                {"countryCode": "US", "number": "+1-555-0199", "tollfree": True}],
            "meetingLink": self.state.url("/meet/" + number),
            "callInNumbersInfo": {
                "globalCallInNumberUrl": self.state.url("/meet/numbers"),
                "callInTollFreeNumber": {"number": "+1-555-0199"},
                "callInTollNumber": {"number": "+1-555-0100"}},
            "meetingName": "Meeting " + number,
            "isPmr": False,
        })


VERBS = {
    "post": ConversationService.do_post,
    "share": ConversationService.do_post,
    "acknowledge": ConversationService.do_acknowledge,
    "delete": ConversationService.do_delete,
    "favorite": ConversationService.do_user_tag,
    "unfavorite": ConversationService.do_user_tag,
    "mute": ConversationService.do_user_tag,
    "unmute": ConversationService.do_user_tag,
    "tag": ConversationService.do_notification_tag,
    "untag": ConversationService.do_notification_tag,
    "lock": ConversationService.do_lock,
    "unlock": ConversationService.do_lock,
    "assignModerator": ConversationService.do_moderator,
    "unassignModerator": ConversationService.do_moderator,
    "add": ConversationService.do_add,
    "remove": ConversationService.do_remove,
    "leave": ConversationService.do_leave,
    "hide": ConversationService.do_hide,
    "update": ConversationService.do_update,
    "updateKey": ConversationService.do_update_key,
    "assign": ConversationService.do_assign,
    "unassign": ConversationService.do_unassign,
}


def json_forbidden():
    # The same code the other services give the client's own token.
    return error(web.HTTPForbidden, 1403000, "a user's token is required")


def new_room_key(app, room, owner_id):
    """Makes a key on the key service, binds it to the room's key resource
    (made, with every member authorised, when the room has none) and makes
    it the room's key for new activities: (key uri, resource uri)."""
    service = kms.service_of(app)
    uri = kms.KEY_PREFIX + str(uuid.uuid4())
    resource_uri = room.kms_resource_url
    resource = service.resources.get(resource_uri)
    if resource is None:
        resource_uri = kms.RESOURCE_PREFIX + str(uuid.uuid4())
        resource = {"uri": resource_uri, "keys": [], "auths": {}}
        service.resources[resource_uri] = resource
    service.add_authorisations(resource, list(room.members))
    service.keys[uri] = {"uri": uri, "owner": owner_id, "resource": resource_uri,
                         "createDate": kms.now_iso(),
                         "jwk": {"kty": "oct", "k": kms.b64url(os.urandom(32))}}
    resource["keys"].append(uri)
    room.kms_resource_url = resource_uri
    room.default_key_url = uri
    if not room.title_key_url:
        room.title_key_url = uri
    return uri, resource_uri


def setup(app, state):
    service = ConversationService(app, state)
    app["conversation.service"] = service
    r = app.router
    r.add_get(BASE + "/conversations", service.list_rooms)
    r.add_post(BASE + "/conversations", service.create_room)
    r.add_get(BASE + "/conversations/left", service.left_rooms)
    r.add_get(BASE + "/conversations/user/{user_id}", service.one_to_one)
    r.add_get(BASE + "/conversations/{room_id}", service.get_room)
    r.add_get(BASE + "/activities", service.activities)
    r.add_post(BASE + "/activities", service.post_activity)
    r.add_post(BASE + "/content", service.post_share)
    r.add_get(BASE + "/vectorcounter/activities", service.missing)
    r.add_get(BASE + "/mentions", service.mentions)
    r.add_post(BASE + "/bulk_activities_fetch", service.bulk_fetch)
    r.add_post(BASE + "/status/typing", service.typing)
    r.add_post(BASE + "/users", service.users)
    r.add_get(BASE + "/e2econversations/healed", service.heal)
    r.add_put(VANTOR_BASE + "/{room_id}/meetingInfo", service.meeting_info)
