"""The calendar service: the user's meetings in pages, one meeting, and the
"calendar.meeting.*" events; with the admin calls that seed, change and
remove meetings.

Each meeting has a key of its own at the key service, bound to a resource on
which its organiser and invitees are authorised; its subject, notes,
location, meeting links and the invitees' names and addresses travel sealed
under that key. A meeting is visible to its organiser and invitees only; to
anyone else it is unknown.

- GET <calendar>/calendarEvents?offset=&max=: {"items": [meeting]}, by start
- GET <calendar>/calendarEvents/<id>: the meeting
"""

import time
import uuid

from aiohttp import web

from . import admin, contentkeys, convstore, eventchannel
from .state import json_error, read_json_object

BASE = "/calendar/api/v1"
APP_KEY = "calendar.store"
EVENT_PREFIX = "calendar.meeting."
EVENT_FAMILY = "calendar"

BAD_REQUEST = 1400050
NOT_FOUND = 1404050

PAGE_DEFAULT = 100
PAGE_MAX = 1000
MAX_GENERATED = 10000
# Texts sealed under the meeting's key, by their field in the meeting object.
SEALED = {"subject": "encryptedSubject", "notes": "encryptedNotes",
          "location": "encryptedLocation", "mavrelURI": "mavrelURI",
          "mavrelURL": "mavrelURL", "spaceURI": "spaceURI", "spaceURL": "spaceURL",
          "spaceMeetURL": "spaceMeetURL"}
PLAIN_TEXTS = ("seriesId", "callURI")
REMINDER_TYPES = ("SERVICE", "CLIENT", "None")
RESPONSE_TYPES = ("ACCEPTED", "DECLINED", "TENTATIVE", "NONE")


class Meeting:
    __slots__ = ("id", "organizer", "invitees", "start", "key_uri", "raw", "data")

    def __init__(self, organizer, invitees, key_uri, raw):
        self.id = str(uuid.uuid4())
        self.organizer = organizer      # user id
        self.invitees = invitees        # [(user id, responseType, participantType)]
        self.key_uri = key_uri
        self.raw = raw                  # the key; never answered or logged
        self.start = 0
        self.data = {}

    @property
    def readers(self):
        return list(dict.fromkeys([self.organizer] + [i[0] for i in self.invitees]))


def bad(message):
    return json_error(web.HTTPBadRequest, message)


class Calendar:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.meetings = {}     # id -> Meeting
        state.on_reset(self.meetings.clear)

    # -- REST ---------------------------------------------------------------

    def visible(self, user_id):
        out = [m for m in self.meetings.values() if user_id in m.readers]
        out.sort(key=lambda m: (m.start, m.id))
        return out

    async def list(self, request):
        user = contentkeys.rest_user(self.state, request)
        offset = contentkeys.query_count(request, "offset", BAD_REQUEST, default=0)
        most = contentkeys.query_count(request, "max", BAD_REQUEST, default=PAGE_DEFAULT,
                                       high=PAGE_MAX)
        page = self.visible(user["id"])[offset:offset + most]
        return web.json_response({"items": [m.data for m in page]})

    async def one(self, request):
        user = contentkeys.rest_user(self.state, request)
        meeting = self.meetings.get(request.match_info["meeting_id"].lower())
        if meeting is None or user["id"] not in meeting.readers:
            raise contentkeys.error(web.HTTPNotFound, NOT_FOUND, "meeting not found")
        return web.json_response(meeting.data)

    # -- building meetings --------------------------------------------------

    def user(self, key, name):
        user = self.state.find_user(key) if isinstance(key, str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown " + name)
        return user

    def invitees(self, spec):
        entries = spec.get("invitees", [])
        if not isinstance(entries, list):
            raise bad("invitees is a list")
        out = []
        for entry in entries:
            if isinstance(entry, str):
                entry = {"user": entry}
            if not isinstance(entry, dict):
                raise bad("invitees are user ids, e-mail addresses or objects with \"user\"")
            response = entry.get("responseType", "NONE")
            kind = entry.get("participantType", "REQUIRED")
            if response not in RESPONSE_TYPES or not isinstance(kind, str):
                raise bad("responseType is one of %s" % ", ".join(RESPONSE_TYPES))
            out.append((self.user(entry.get("user"), "invitee")["id"], response, kind))
        return out

    def apply(self, meeting, spec, texts):
        """Fills the meeting's answer from spec, sealing texts; 400 on a bad
        field. texts holds the plain texts (kept only while building)."""
        data = meeting.data
        if "start" in spec:
            start = convstore.parse_time(spec["start"])
            if start is None or start < 0:
                raise bad("start is an ISO-8601 time or milliseconds since 1970")
            meeting.start = start
            data["start"] = convstore.iso(start)
        for name, low, high in (("durationMinutes", 0, 100000),):
            if name in spec:
                value = spec[name]
                if not isinstance(value, int) or isinstance(value, bool) \
                        or not low <= value <= high:
                    raise bad("%s must be a whole number from %d to %d" % (name, low, high))
                data[name] = value
        if "isRecurring" in spec:
            if not isinstance(spec["isRecurring"], bool):
                raise bad("isRecurring must be true or false")
            data["isRecurring"] = spec["isRecurring"]
        if "reminderSupportType" in spec:
            if spec["reminderSupportType"] not in REMINDER_TYPES:
                raise bad("reminderSupportType is one of %s" % ", ".join(REMINDER_TYPES))
            data["reminderSupportType"] = spec["reminderSupportType"]
        for name in PLAIN_TEXTS:
            if name in spec:
                if not isinstance(spec[name], str):
                    raise bad(name + " must be a text")
                data[name] = spec[name]
        if "room" in spec:
            if spec["room"] is not None and not contentkeys.is_uuid(spec["room"]):
                raise bad("room must be a room id or null")
            if spec["room"]:
                data["conversationId"] = spec["room"]
            else:
                data.pop("conversationId", None)
        if "links" in spec:
            links = spec["links"]
            if not isinstance(links, list) or not all(
                    isinstance(l, dict) and isinstance(l.get("href"), str)
                    and isinstance(l.get("rel", ""), str) for l in links):
                raise bad("links are objects with a text href and rel")
            data["links"] = [{"href": l["href"], "rel": l.get("rel", "")} for l in links]
        for name, field in SEALED.items():
            if name in spec:
                if not isinstance(spec[name], str):
                    raise bad(name + " must be a text")
                texts[name] = spec[name]
                if spec[name]:
                    data[field] = contentkeys.seal(meeting.raw, spec[name])
                else:
                    data.pop(field, None)

    def participants(self, meeting):
        items = []
        for user_id, response, kind in meeting.invitees:
            user = self.state.users.get(user_id)
            entry = {"id": user_id, "responseType": response, "participantType": kind}
            if user is not None:
                entry["encryptedName"] = contentkeys.seal(meeting.raw, user["name"])
                entry["encryptedEmailAddress"] = contentkeys.seal(meeting.raw, user["email"])
            items.append(entry)
        return {"items": items}

    def make(self, organizer, spec, start_default):
        if not isinstance(spec, dict):
            raise bad("a meeting is an object")
        unknown = set(spec) - set(SEALED) - set(PLAIN_TEXTS) - {
            "start", "durationMinutes", "isRecurring", "reminderSupportType", "room",
            "links", "invitees"}
        if unknown:
            raise bad("unknown meeting fields: " + ", ".join(sorted(unknown)))
        invitees = self.invitees(spec)
        key_uri, raw = contentkeys.new_key(self.app, organizer["id"], [i[0] for i in invitees])
        meeting = Meeting(organizer["id"], invitees, key_uri, raw)
        meeting.data = {"id": meeting.id, "organizer": organizer["id"],
                        "encryptionKeyUrl": key_uri, "durationMinutes": 30,
                        "isRecurring": False, "reminderSupportType": "None"}
        self.apply(meeting, dict({"start": start_default}, **spec), {})
        meeting.data["encryptedParticipants"] = self.participants(meeting)
        return meeting

    def generated(self, index):
        return {"subject": "Meeting %d" % (index + 1), "notes": "Agenda %d" % (index + 1),
                "location": "Room %d" % (index % 20 + 1), "durationMinutes": 30 + 15 * (index % 4),
                "isRecurring": index % 5 == 0,
                "reminderSupportType": REMINDER_TYPES[index % 3]}

    # -- events -------------------------------------------------------------

    async def push(self, meeting, action, readers=None):
        event = {"id": str(uuid.uuid4()),
                 "data": {"eventType": EVENT_PREFIX + action,
                          "calendarMeetingExternal": meeting.data},
                 "timestamp": int(time.time() * 1000)}
        reached = 0
        for user_id in readers if readers is not None else meeting.readers:
            if await eventchannel.push_event(self.app, user_id, event):
                reached += 1
        return reached

    # -- admin --------------------------------------------------------------

    def find(self, request):
        meeting = self.meetings.get(request.match_info["meeting_id"].lower())
        if meeting is None:
            raise json_error(web.HTTPNotFound, "unknown meeting")
        return meeting

    async def admin_seed(self, request):
        """{"user", "meetings"?: [meeting], "generate"?: n, "push"?: false}:
        meetings the user organises; generated ones start an hour apart
        from now on."""
        admin.check(request, self.state)
        began = time.monotonic()
        body = await read_json_object(request)
        organizer = self.user(body.get("user"), "user")
        specs = body.get("meetings", [])
        count = body.get("generate", 0)
        push = body.get("push", False)
        if not isinstance(specs, list) or not isinstance(push, bool) \
                or not isinstance(count, int) or isinstance(count, bool) \
                or not 0 <= count <= MAX_GENERATED or len(specs) > MAX_GENERATED:
            raise bad("meetings is a list, generate a whole number up to %d, push a boolean"
                      % MAX_GENERATED)
        hour = 3600 * 1000
        first = (int(time.time() * 1000) // hour + 1) * hour
        made = [self.make(organizer, spec, first + i * hour) for i, spec in enumerate(specs)]
        made += [self.make(organizer, self.generated(i), first + (len(specs) + i) * hour)
                 for i in range(count)]
        for meeting in made:
            self.meetings[meeting.id] = meeting
        if push:
            for meeting in made:
                await self.push(meeting, "create")
        return web.json_response({"meetings": [m.id for m in made],
                                  "seconds": round(time.monotonic() - began, 3)})

    async def admin_change(self, request):
        """Changes the meeting's fields (not its people) and pushes
        "calendar.meeting.update" to its organiser and invitees."""
        admin.check(request, self.state)
        meeting = self.find(request)
        body = await read_json_object(request)
        allowed = set(SEALED) | set(PLAIN_TEXTS) | {
            "start", "durationMinutes", "isRecurring", "reminderSupportType", "room", "links"}
        if set(body) - allowed:
            raise bad("unknown or unchangeable fields: " + ", ".join(sorted(set(body) - allowed)))
        # Checked on a copy, so a refused change leaves the meeting as it was.
        saved = (dict(meeting.data), meeting.start)
        try:
            self.apply(meeting, body, {})
        except web.HTTPException:
            meeting.data, meeting.start = saved
            raise
        reached = await self.push(meeting, "update")
        return web.json_response({"meeting": meeting.id, "delivered": reached})

    async def admin_delete(self, request):
        """Removes the meeting and pushes "calendar.meeting.delete" with it."""
        admin.check(request, self.state)
        meeting = self.find(request)
        del self.meetings[meeting.id]
        reached = await self.push(meeting, "delete")
        return web.json_response({"meeting": meeting.id, "delivered": reached})

    async def admin_list(self, request):
        admin.check(request, self.state)
        key = request.query.get("user")
        if key is not None:
            meetings = self.visible(self.user(key, "user")["id"])
        else:
            meetings = sorted(self.meetings.values(), key=lambda m: (m.start, m.id))
        return web.json_response({"meetings": [
            {"id": m.id, "organizer": m.organizer, "invitees": [i[0] for i in m.invitees],
             "start": m.data.get("start"), "encryptionKeyUrl": m.key_uri,
             "conversationId": m.data.get("conversationId")} for m in meetings]})


def setup(app, state):
    calendar = Calendar(app, state)
    app[APP_KEY] = calendar
    router = app.router
    router.add_get(BASE + "/calendarEvents", calendar.list)
    router.add_get(BASE + "/calendarEvents/{meeting_id}", calendar.one)
    router.add_post("/admin/calendar/meetings", calendar.admin_seed)
    router.add_get("/admin/calendar/meetings", calendar.admin_list)
    router.add_patch("/admin/calendar/meetings/{meeting_id}", calendar.admin_change)
    router.add_delete("/admin/calendar/meetings/{meeting_id}", calendar.admin_delete)
