"""In-memory rooms and activities of the conversation service.

Shared by the conversation service and the other services that act on rooms
(files, search, avatars). It owns no routes; `conversation.py` serves it.

A room keeps its members in joining order, its moderators, room-wide tags
(locked, one-to-one, team), per-user tags (muted, favourite, hidden,
notification settings), its title and avatar as encrypted texts with the key
URIs they are encrypted under, its key-service resource, the address of its
call document, and the running counter of its data centre. Every activity
takes the next counter, except those only their actor hears of; a burnt
counter ("isUsed" false) is taken by no activity, and a withheld activity is
kept but not pushed, so clients see gaps they have to fill.

Usage from another module:

    store = convstore.store_of(app)
    room = store.require_member(room_id, user_id)   # 404 1404001 otherwise
    activity = store.add_activity(room, user_id, "post", obj)
    await store.publish(app, room, activity)        # conversation.activity
"""

import calendar
import itertools
import json
import time
import uuid

from aiohttp import web

APP_KEY = "conversation.store"
DATA_CENTRE = "localcloud-dc1"

# Error codes of the conversation service (README.md lists them).
NOT_FOUND = 1404001          # unknown room, or the caller is not a member
CONFLICT = 1409001           # a one-to-one room with that person exists
BAD_REQUEST = 1400006        # malformed or incomplete body
FORBIDDEN = 1403001          # a locked room's change by a non-moderator

ACTIVITY_EVENT = "conversation.activity"

# Published times must grow strictly within the stand-in, so that paging by
# date is unambiguous even for activities made within one millisecond.
_last_ms = [0]


def now_ms():
    ms = int(time.time() * 1000)
    if ms <= _last_ms[0]:
        ms = _last_ms[0] + 1
    _last_ms[0] = ms
    return ms


def iso(ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms // 1000)) + ".%03dZ" % (ms % 1000)


def parse_time(text):
    """Milliseconds since 1970 from decimal milliseconds or ISO-8601 text;
    None when unreadable."""
    if isinstance(text, (int, float)) and not isinstance(text, bool):
        return int(text)
    if not isinstance(text, str) or not text:
        return None
    text = text.strip()
    if text.lstrip("-").isdigit():
        return int(text)
    try:
        main, _, rest = text.partition(".")
        if not rest:
            main = main.rstrip("Z")
        base = time.strptime(main.rstrip("Z"), "%Y-%m-%dT%H:%M:%S")
        ms = int(rest.rstrip("Z")[:3].ljust(3, "0")) if rest else 0
        return calendar.timegm(base) * 1000 + ms
    except ValueError:
        return None


def error(exc_class, code, message, **extra):
    """An HTTP error with the conversation service's body {"errorCode",
    "message", "errors"}; the client reads "message" only next to
    "errors"."""
    body = {"errorCode": code, "message": message,
            "errors": [{"errorCode": code, "description": message}]}
    body.update(extra)
    return exc_class(text=json.dumps(body), content_type="application/json")


def person(user, state=None):
    """The person object of a user record (or of a bare id)."""
    if isinstance(user, str):
        found = state.users.get(user) if state is not None else None
        if found is None:
            return {"objectType": "person", "id": user}
        user = found
    return {"objectType": "person", "id": user["id"], "emailAddress": user["email"],
            "displayName": user["name"], "orgId": user["org_id"], "type": "PERSON"}


class Activity:
    """One activity: `data` is its JSON form as the service answers it."""

    __slots__ = ("id", "room_id", "actor_id", "verb", "published", "counter",
                 "client_temp_id", "withheld", "data", "mentions")

    def __init__(self, room_id, actor_id, verb, published, counter, data,
                 client_temp_id=None, mentions=()):
        self.id = data["id"]
        self.room_id = room_id
        self.actor_id = actor_id
        self.verb = verb
        self.published = published
        self.counter = counter
        self.client_temp_id = client_temp_id
        self.withheld = False
        self.data = data
        # User ids the activity mentions (the mentions query).
        self.mentions = tuple(mentions)


class Room:
    def __init__(self, room_id, creator_id, dc=DATA_CENTRE):
        self.id = room_id
        self.creator_id = creator_id
        self.members = []            # user ids, in joining order
        self.left = {}               # user id -> time (ms) the user left
        self.moderators = set()
        self.tags = set()            # room-wide tags: LOCKED, ONE_ON_ONE
        self.user_tags = {}          # user id -> set of that user's tags
        self.title = ""              # encrypted title (JWE) or ""
        self.title_key_url = ""      # key the title is encrypted under
        self.default_key_url = ""    # key new activities are encrypted under
        self.kms_resource_url = ""
        self.avatar = None           # avatar object (files) or None
        self.avatar_key_url = ""
        self.team_id = None
        self.vantor_url = ""         # the room's call address (meeting information)
        self.policies = []           # organisation retention policies of the room
        self.deleted = False
        self.published = now_ms()
        self.last_activity = self.published   # last readable activity
        self.dc = dc
        self.counter = 0             # last counter taken
        self.activities = []         # in counter order
        self.by_counter = {}         # counter -> Activity (used counters only)
        self.client_temp_ids = {}    # (actor id, clientTempId) -> Activity
        self.seen = {}               # user id -> id of the last acknowledged activity

    # -- membership ---------------------------------------------------------

    @property
    def locked(self):
        return "LOCKED" in self.tags

    @property
    def one_to_one(self):
        return "ONE_ON_ONE" in self.tags

    def is_member(self, user_id):
        return user_id in self.members

    def is_moderator(self, user_id):
        return user_id in self.moderators

    def add_member(self, user_id):
        if user_id not in self.members:
            self.members.append(user_id)
            self.left.pop(user_id, None)
            self.user_tags.setdefault(user_id, set())

    def remove_member(self, user_id, when=None):
        if user_id in self.members:
            self.members.remove(user_id)
            self.moderators.discard(user_id)
            self.left[user_id] = when or now_ms()

    def tags_for(self, user_id):
        tags = set(self.tags) | self.user_tags.get(user_id, set())
        if user_id in self.members:
            tags.add("JOINED")
        if user_id in self.moderators:
            tags.add("MODERATOR")
        return sorted(tags)

    # -- counters -----------------------------------------------------------

    def next_counter(self):
        self.counter += 1
        return self.counter

    def burn(self, count=1):
        """Takes count counters that no activity will use; their numbers."""
        return [self.next_counter() for _ in range(count)]

    def counter_entry(self, counter):
        """The missing-activity answer for one counter."""
        activity = self.by_counter.get(counter)
        if activity is None:
            return {"counter": counter, "isUsed": False}
        return {"counter": counter, "isUsed": True, "activity": activity.data}


class ConvStore:
    def __init__(self, state):
        self.state = state
        self.clear()

    def clear(self):
        self.rooms = {}              # room id -> Room
        self.user_rooms = {}         # user id -> {room id: None}, joined or left
        self.activities = {}         # activity id -> Activity
        # How many of a room's next counted activities the admin asked to
        # withhold (kept, counted, not pushed).
        self.withhold_next = {}      # room id -> count
        # Fields of a team that its rooms' answers name (colour, archived),
        # kept by the team service.
        self.team_fields = {}        # team id -> {field: value}

    # -- rooms --------------------------------------------------------------

    def create_room(self, creator_id, member_ids=(), one_to_one=False, room_id=None,
                    dc=DATA_CENTRE):
        """A new room with the creator and member_ids as members and the
        creator as moderator (rooms with a moderator are lockable)."""
        room = Room(room_id or str(uuid.uuid4()), creator_id, dc)
        if one_to_one:
            room.tags.add("ONE_ON_ONE")
        for uid in itertools.chain([creator_id], member_ids):
            room.add_member(uid)
            self._index(uid, room)
        self.rooms[room.id] = room
        return room

    def _index(self, user_id, room):
        self.user_rooms.setdefault(user_id, {})[room.id] = None

    def add_member(self, room, user_id):
        room.add_member(user_id)
        self._index(user_id, room)

    def remove_member(self, room, user_id):
        room.remove_member(user_id)

    def room(self, room_id):
        room = self.rooms.get(room_id)
        return None if room is None or room.deleted else room

    def require_member(self, room_id, user_id):
        """The room, or 404 with errorCode 1404001 when it does not exist or
        the user is not a member (a non-member learns nothing of it)."""
        room = self.room(room_id) if isinstance(room_id, str) else None
        if room is None or not room.is_member(user_id):
            raise error(web.HTTPNotFound, NOT_FOUND, "conversation not found")
        return room

    def rooms_of(self, user_id, joined=True, left=False):
        """The user's rooms (joined, and/or left), most recent activity
        first."""
        out = []
        for room_id in self.user_rooms.get(user_id, ()):
            room = self.room(room_id)
            if room is None:
                continue
            member = room.is_member(user_id)
            if (member and joined) or (not member and left and user_id in room.left):
                out.append(room)
        out.sort(key=lambda r: r.last_activity, reverse=True)
        return out

    def one_to_one_with(self, user_id, other_id):
        """The one-to-one room of two users, or None: one both are in, else
        one user_id is in, else one either has left."""
        best, rank = None, -1
        for room_id in self.user_rooms.get(user_id, ()):
            room = self.room(room_id)
            if (room is None or not room.one_to_one
                    or not {user_id, other_id} <= set(room.members) | set(room.left)):
                continue
            score = room.is_member(user_id) + (room.is_member(user_id)
                                               and room.is_member(other_id))
            if score > rank:
                best, rank = room, score
        return best

    def delete_room(self, room):
        room.deleted = True

    def team_ref(self, team_id):
        """The team object a team room's answer carries. A team's id is
        its general room's."""
        ref = {"objectType": "team", "id": team_id, "generalConversationUuid": team_id}
        ref.update(self.team_fields.get(team_id, ()))
        return ref

    def participant(self, room, user_id):
        """A member as the room answer lists it, with its room properties."""
        out = person(user_id, self.state)
        props = {"isModerator": room.is_moderator(user_id)}
        seen = self.activities.get(room.seen.get(user_id))
        if seen is not None:
            props["lastSeenActivityDate"] = iso(seen.published)
            props["lastAckTime"] = seen.published
        out["roomProperties"] = props
        return out

    def room_view(self, room, user_id, activities=(), participants_limit=None):
        """The room object as the user sees it, holding the given activities
        (oldest first)."""
        members = room.members if participants_limit is None else room.members[:participants_limit]
        view = {
            "objectType": "conversation",
            "id": room.id,
            "url": self.state.url("/conversation/api/v1/conversations/" + room.id),
            "published": iso(room.published),
            "tags": room.tags_for(user_id),
            "lastReadableActivityDate": iso(room.last_activity),
            "lastRelevantActivityDate": iso(room.last_activity),
            "participants": {"items": [self.participant(room, uid) for uid in members]},
            "activities": {"items": [a.data for a in activities]},
        }
        for key, value in (("displayName", room.title),
                           ("encryptionKeyUrl", room.title_key_url),
                           ("defaultActivityEncryptionKeyUrl", room.default_key_url),
                           ("kmsResourceObjectUrl", room.kms_resource_url)):
            if value:
                view[key] = value
        if room.avatar is not None:
            view["avatar"] = room.avatar
            if room.avatar_key_url:
                view["avatarEncryptionKeyUrl"] = room.avatar_key_url
        seen = self.activities.get(room.seen.get(user_id))
        if seen is not None:
            view["lastSeenActivityDate"] = iso(seen.published)
        if room.vantor_url:
            view["vantorUrl"] = room.vantor_url
        if room.team_id:
            view["team"] = self.team_ref(room.team_id)
        if room.policies:
            view["organizationPolicies"] = {"items": list(room.policies)}
        return view

    # -- activities ---------------------------------------------------------

    def find_temp(self, room, actor_id, client_temp_id):
        """The activity the actor already made with this clientTempId, or
        None: a repeated post answers it instead of making another."""
        if not client_temp_id:
            return None
        return room.client_temp_ids.get((actor_id, client_temp_id))

    def add_activity(self, room, actor_id, verb, obj=None, target=None,
                     client_temp_id=None, encryption_key_url=None, extra=None,
                     mentions=(), published=None, readable=True, counted=True):
        """Appends an activity with the room's next counter (none when not
        counted: activities only their actor hears of leave no gap for the
        others) and answers it. target defaults to the room. Does not push
        (see publish)."""
        published = published or now_ms()
        counter = room.next_counter() if counted else None
        data = {
            "id": str(uuid.uuid4()),
            "objectType": "activity",
            "verb": verb,
            "actor": person(actor_id, self.state),
            "published": iso(published),
            "target": target if target is not None else {
                "objectType": "conversation", "id": room.id},
        }
        if counted:
            data["vectorCounters"] = {"sourceDC": room.dc, "counters": {room.dc: counter}}
        if obj is not None:
            data["object"] = obj
        if client_temp_id:
            data["clientTempId"] = client_temp_id
        if encryption_key_url:
            data["encryptionKeyUrl"] = encryption_key_url
        if extra:
            data.update(extra)
        activity = Activity(room.id, actor_id, verb, published, counter, data,
                            client_temp_id, mentions)
        room.activities.append(activity)
        if counted:
            room.by_counter[counter] = activity
        if client_temp_id:
            room.client_temp_ids[(actor_id, client_temp_id)] = activity
        self.activities[activity.id] = activity
        if readable:
            room.last_activity = published
        pending = self.withhold_next.get(room.id, 0)
        if pending and counted:
            activity.withheld = True
            self.withhold_next[room.id] = pending - 1
        return activity

    def activity(self, activity_id):
        return self.activities.get(activity_id)

    def event_for(self, room, activity, user_id, alert_type="full"):
        """The "conversation.activity" event of an activity for one member."""
        target = {"lastReadableActivityDate": iso(room.last_activity),
                  "lastRelevantActivityDate": iso(room.last_activity)}
        seen = self.activities.get(room.seen.get(user_id))
        if seen is not None:
            target["lastSeenActivityDate"] = iso(seen.published)
        headers = {"data.activity.target." + k: v for k, v in target.items()}
        return {
            "id": str(uuid.uuid4()),
            "data": {"eventType": ACTIVITY_EVENT, "activity": activity.data},
            "alertType": "none" if activity.actor_id == user_id else alert_type,
            "headers": headers,
            "timestamp": activity.published,
        }

    async def publish(self, app, room, activity, recipients=None, alert_type="full"):
        """Pushes the activity to every member's event-channel connections
        (or to recipients, e.g. also the person just removed); a withheld
        activity is not pushed. The number of users it reached."""
        if activity.withheld:
            return 0
        from . import eventchannel
        reached = 0
        for uid in list(recipients if recipients is not None else room.members):
            if await eventchannel.push_event(
                    app, uid, self.event_for(room, activity, uid, alert_type)):
                reached += 1
        return reached


def store_of(app):
    """The app's store, made on first use (during setup, by whichever
    module asks first) and emptied on every reset."""
    store = app.get(APP_KEY)
    if store is None:
        state = app["state"]
        store = ConvStore(state)
        app[APP_KEY] = store
        state.on_reset(store.clear)
    return store
