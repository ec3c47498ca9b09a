"""The notes (tasks) service, at a base address of its own (the client's
setting "notesServiceUrl"), with the admin calls that seed notes.

- GET  <notes>/tasks/me: [note] assigned to the caller
- GET  <notes>/tasks?conversationId=<room>: [note] of a room the caller is in
- POST <notes>/tasks {"title", "conversationId", "assigneeId", "dueDate",
  "complete", "encryptionKeyUrl"}: 201 the note
- PATCH <notes>/tasks/<id> {"title"? "assigneeId"? "dueDate"? "complete"?}
- DELETE <notes>/tasks/<id>: 204

Titles and descriptions are kept as the client sent them (sealed under the
note's key); the service only checks that the caller may read the key it
names. A note is visible to its creator, its assignee and the members of its
room; to anyone else it is unknown. Deleted notes are unknown too.
"""

import time
import uuid

from aiohttp import web

from . import admin, contentkeys, convstore, transfer
from .state import json_error, read_json_object

BASE = "/notes"
SETTING = "notesServiceUrl"
NOTE_TYPE = "task"

BAD_REQUEST = 1400060
FORBIDDEN_KEY = 1403060
NOT_FOUND = 1404060
UNKNOWN_KEY = 1404061

CREATE_FIELDS = ("title", "conversationId", "assigneeId", "dueDate", "complete",
                 "encryptionKeyUrl", "description")
CHANGE_FIELDS = ("title", "assigneeId", "dueDate", "complete", "description")
MAX_GENERATED = 10000


def bad(message):
    return contentkeys.error(web.HTTPBadRequest, BAD_REQUEST, message)


class Note:
    __slots__ = ("id", "room_id", "creator", "assignee", "key_uri", "title", "description",
                 "complete", "due", "completed", "created", "updated", "deleted", "rank")

    def __init__(self, creator, room_id, rank):
        self.id = str(uuid.uuid4())
        self.creator = creator
        self.room_id = room_id
        self.assignee = None
        self.key_uri = None
        self.title = None
        self.description = None
        self.complete = False
        self.due = None
        self.completed = None
        self.created = self.updated = int(time.time() * 1000)
        self.deleted = None
        self.rank = rank

    def view(self):
        out = {"id": self.id, "type": NOTE_TYPE, "creatorId": self.creator, "rank": self.rank,
               "complete": self.complete, "createdAt": convstore.iso(self.created),
               "updatedAt": convstore.iso(self.updated)}
        for key, value in (("conversationId", self.room_id), ("assigneeId", self.assignee),
                           ("encryptionKeyUrl", self.key_uri), ("title", self.title),
                           ("description", self.description)):
            if value is not None:
                out[key] = value
        for key, value in (("dueDate", self.due), ("completedAt", self.completed)):
            if value is not None:
                out[key] = convstore.iso(value)
        return out


class Notes:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.rooms = convstore.store_of(app)
        self.notes = {}     # id -> Note
        self.ranks = {}     # room id (or None) -> last rank given
        state.on_reset(self.clear)

    def clear(self):
        self.notes.clear()
        self.ranks.clear()

    # -- rules --------------------------------------------------------------

    def may_see(self, note, user_id):
        if note.deleted is not None:
            return False
        if user_id in (note.creator, note.assignee):
            return True
        room = self.rooms.room(note.room_id) if note.room_id else None
        return room is not None and room.is_member(user_id)

    def visible(self, request, user):
        note = self.notes.get(request.match_info["note_id"].lower())
        if note is None or not self.may_see(note, user["id"]):
            raise contentkeys.error(web.HTTPNotFound, NOT_FOUND, "note not found")
        return note

    def next_rank(self, room_id):
        self.ranks[room_id] = self.ranks.get(room_id, 0) + 1
        return self.ranks[room_id]

    def assignee(self, value, room_id):
        """The assignee's id: null, or a user who (for a room's note) is in
        the room."""
        if value is None:
            return None
        user = self.state.users.get(value) if isinstance(value, str) else None
        if user is None:
            raise bad("assigneeId must be a known user's id or null")
        room = self.rooms.room(room_id) if room_id else None
        if room is not None and not room.is_member(user["id"]):
            raise bad("the assignee is not in the note's room")
        return user["id"]

    @staticmethod
    def text(body, name):
        value = body.get(name)
        if value is not None and not isinstance(value, str):
            raise bad(name + " must be a text or null")
        return value or None

    @staticmethod
    def due(value):
        if value is None:
            return None
        due = convstore.parse_time(value) if isinstance(value, str) else None
        if due is None:
            raise bad("dueDate must be an ISO-8601 time or null")
        return due

    def check_key(self, user_id, key_uri):
        status = contentkeys.key_status(self.app, user_id, key_uri)
        if status == 404:
            raise contentkeys.error(web.HTTPNotFound, UNKNOWN_KEY,
                                    "the key service does not know the note's key")
        if status == 403:
            raise contentkeys.error(web.HTTPForbidden, FORBIDDEN_KEY,
                                    "the caller may not read the note's key")

    def apply(self, note, body):
        """Applies the changeable fields of body (checked first: a refused
        change changes nothing)."""
        changes = {}
        if "title" in body:
            changes["title"] = self.text(body, "title")
        if "description" in body:
            changes["description"] = self.text(body, "description")
        if "assigneeId" in body:
            changes["assignee"] = self.assignee(body["assigneeId"], note.room_id)
        if "dueDate" in body:
            changes["due"] = self.due(body["dueDate"])
        if "complete" in body:
            if not isinstance(body["complete"], bool):
                raise bad("complete must be true or false")
            changes["complete"] = body["complete"]
        now = int(time.time() * 1000)
        if "complete" in changes and changes["complete"] != note.complete:
            changes["completed"] = now if changes["complete"] else None
        for name, value in changes.items():
            setattr(note, name, value)
        note.updated = now

    # -- REST ---------------------------------------------------------------

    async def mine(self, request):
        user = transfer.rest_user(self.state, request)
        notes = [n for n in self.notes.values()
                 if n.assignee == user["id"] and self.may_see(n, user["id"])]
        return web.json_response([n.view() for n in notes])

    async def of_room(self, request):
        user = transfer.rest_user(self.state, request)
        room_id = request.query.get("conversationId", "").lower()
        if not room_id:
            raise bad("conversationId is required")
        room = self.rooms.require_member(room_id, user["id"])
        notes = [n for n in self.notes.values() if n.room_id == room.id and n.deleted is None]
        return web.json_response([n.view() for n in notes])

    async def create(self, request):
        user = transfer.rest_user(self.state, request)
        body = await transfer.read_object(request, BAD_REQUEST)
        unknown = set(body) - set(CREATE_FIELDS)
        if unknown:
            raise bad("unknown note fields: " + ", ".join(sorted(unknown)))
        if not isinstance(body.get("complete"), bool):
            raise bad("complete (true or false) is required")
        room_id = body.get("conversationId")
        if room_id is not None:
            if not isinstance(room_id, str):
                raise bad("conversationId must be a room id or null")
            room_id = self.rooms.require_member(room_id.lower(), user["id"]).id
        key_uri = self.text(body, "encryptionKeyUrl")
        if key_uri is not None:
            self.check_key(user["id"], key_uri)
        note = Note(user["id"], room_id, 0)
        note.key_uri = key_uri
        self.apply(note, body)
        note.updated = note.created
        note.rank = self.next_rank(room_id)
        self.notes[note.id] = note
        return web.json_response(note.view(), status=201)

    async def change(self, request):
        user = transfer.rest_user(self.state, request)
        note = self.visible(request, user)
        body = await transfer.read_object(request, BAD_REQUEST)
        unknown = set(body) - set(CHANGE_FIELDS)
        if not body or unknown:
            raise bad("a change names one or more of " + ", ".join(CHANGE_FIELDS))
        self.apply(note, body)
        return web.json_response(note.view())

    async def delete(self, request):
        user = transfer.rest_user(self.state, request)
        note = self.visible(request, user)
        note.deleted = int(time.time() * 1000)
        return web.Response(status=204)

    # -- admin --------------------------------------------------------------

    def user(self, key, name):
        user = self.state.find_user(key) if isinstance(key, str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown " + name)
        return user

    def seed_one(self, creator, spec):
        if not isinstance(spec, dict) or not isinstance(spec.get("title", ""), str) \
                or not isinstance(spec.get("description", ""), str):
            raise json_error(web.HTTPBadRequest,
                             "a note is an object with a text title and description")
        room = None
        if spec.get("room") is not None:
            room = self.rooms.room(spec["room"]) if isinstance(spec["room"], str) else None
            if room is None or not room.is_member(creator["id"]):
                raise json_error(web.HTTPNotFound, "unknown room, or the creator is not in it")
        assignee = self.user(spec["assignee"], "assignee")["id"] \
            if spec.get("assignee") is not None else None
        note = Note(creator["id"], room.id if room else None, 0)
        # The note's resource lists its room's resource, so the room's members
        # read it, and the assignee.
        readers = [assignee]
        if room is not None:
            readers += [room.kms_resource_url] if room.kms_resource_url else list(room.members)
        note.key_uri, raw = contentkeys.new_key(self.app, creator["id"], readers)
        changes = {k: spec[k] for k in ("dueDate", "complete") if k in spec}
        changes["assigneeId"] = assignee
        self.apply(note, changes)
        note.title = contentkeys.seal(raw, spec.get("title", ""))
        if spec.get("description"):
            note.description = contentkeys.seal(raw, spec["description"])
        note.rank = self.next_rank(note.room_id)
        return note

    async def admin_seed(self, request):
        """{"user", "notes": [{"title", "description"?, "room"?, "assignee"?,
        "dueDate"?, "complete"?}], "generate"?: n}: notes the user created,
        each under a key of its own."""
        admin.check(request, self.state)
        body = await read_json_object(request)
        creator = self.user(body.get("user"), "user")
        specs, count = body.get("notes", []), body.get("generate", 0)
        if not isinstance(specs, list) or not isinstance(count, int) \
                or isinstance(count, bool) or not 0 <= count <= MAX_GENERATED \
                or len(specs) > MAX_GENERATED:
            raise json_error(web.HTTPBadRequest, "notes is a list, generate a whole number "
                             "up to %d" % MAX_GENERATED)
        specs = specs + [{"title": "Task %d" % (i + 1), "assignee": creator["id"],
                          "complete": i % 3 == 0} for i in range(count)]
        made = [self.seed_one(creator, spec) for spec in specs]
        for note in made:
            self.notes[note.id] = note
        return web.json_response({"notes": [n.view() for n in made]})

    async def admin_list(self, request):
        admin.check(request, self.state)
        return web.json_response({"notes": [
            {"id": n.id, "conversationId": n.room_id, "creatorId": n.creator,
             "assigneeId": n.assignee, "encryptionKeyUrl": n.key_uri, "complete": n.complete,
             "deleted": n.deleted is not None} for n in self.notes.values()]})


def setup(app, state):
    notes = Notes(app, state)
    app["notes.service"] = notes
    state.settings[SETTING] = state.url(BASE)
    router = app.router
    router.add_get(BASE + "/tasks/me", notes.mine)
    router.add_get(BASE + "/tasks", notes.of_room)
    router.add_post(BASE + "/tasks", notes.create)
    router.add_patch(BASE + "/tasks/{note_id}", notes.change)
    router.add_delete(BASE + "/tasks/{note_id}", notes.delete)
    router.add_post("/admin/notes", notes.admin_seed)
    router.add_get("/admin/notes", notes.admin_list)
