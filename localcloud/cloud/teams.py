"""Teams of the conversation service.

A team is a group of rooms around its general room, whose id is the team's
id: the team's members, moderators, title (ciphertext) and keys are the
general room's; the team keeps its summary (ciphertext), colour and archived
flag. Team rooms are rooms of the conversation store whose team is set; a
team member sees every room of the team, joined or not, and may join one.

Paths under the conversation service (BASE), all with the cloud-apps token:
- GET  teams/[?includeTeamMembers=&includeTeamConversations=
  &includeNonJoinedTeamConversationsSinceDate=]: {"items": [team]}
- GET  teams/<team>[?same query]: the team
- POST teams: a new team (new-room body with a key-service message that
  makes the team's key resource)
- POST teams/<team>/conversations[?includeAllTeamMembers=]: a new team room
- POST teams/<team>/conversations/<room>/participants/: the caller joins
- POST activities: "archive"/"unarchive" of a "team" or a team's
  "conversation", "update" of a "team" (title and summary), through the
  conversation service's activities path.

Anyone outside the team gets 404 (1404001), as for a team that does not
exist; archiving, unarchiving and renaming are for the team's moderators
(403, 1403001). Each change goes out as a "conversation.activity" to the
members concerned. Nothing here logs a text, a token or a key.
"""

import os
import time
import uuid

from aiohttp import web

from . import admin, conversation, convadmin, convstore, kms
from .convstore import CONFLICT, FORBIDDEN, NOT_FOUND, error
from .conversation import bad, is_uuid, read_body
from .state import json_error, read_json_object

BASE = conversation.BASE
# Colours handed to new teams in turn.
COLOURS = ("#4F5051", "#1A7F9C", "#8A4FBF", "#C2571A", "#2E8B57", "#B0306A")
MAX_SEEDED_TEAMS = 1000
MAX_SEEDED_ROOMS = 1000
# Bounds one seeding call's memory.
MAX_SEEDED_TOTAL = 100000


class Team:
    __slots__ = ("id", "summary", "colour", "archived")

    def __init__(self, team_id, summary, colour):
        self.id = team_id
        self.summary = summary
        self.colour = colour
        self.archived = False


def _flag(request, name):
    return request.query.get(name, "").lower() == "true"


def not_found(message="team not found"):
    return error(web.HTTPNotFound, NOT_FOUND, message)


class TeamService:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.store = convstore.store_of(app)
        self.conv = app["conversation.service"]
        self.clear()
        state.on_reset(self.clear)

    def clear(self):
        self.teams = {}      # team id -> Team
        # (actor id, clientTempId) of a team or team-room creation -> id.
        self.created = {}

    # -- lookups ------------------------------------------------------------

    def require_team(self, team_id, user_id):
        """The team and its general room; 404 unless the user is a member of
        the team (of its general room)."""
        team = self.teams.get(team_id.lower()) if is_uuid(team_id) else None
        general = self.store.room(team.id) if team is not None else None
        if general is None or not general.is_member(user_id):
            raise not_found()
        return team, general

    def rooms_by_team(self):
        """Team id -> the team's rooms, the general room first, then by
        creation."""
        out = {}
        for room in self.store.rooms.values():
            if room.team_id and not room.deleted:
                out.setdefault(room.team_id, []).append(room)
        for team_id, rooms in out.items():
            rooms.sort(key=lambda r: (r.id != team_id, r.published))
        return out

    def set_fields(self, team):
        self.store.team_fields[team.id] = {"teamColor": team.colour,
                                           "archived": team.archived}

    # -- answers ------------------------------------------------------------

    def team_view(self, team, general, user_id, rooms, query):
        view = {
            "objectType": "team",
            "id": team.id,
            "generalConversationUuid": team.id,
            "teamColor": team.colour,
            "displayName": general.title,
            "summary": team.summary,
            "encryptionKeyUrl": general.title_key_url,
            "kmsResourceObjectUrl": general.kms_resource_url,
            "archived": team.archived,
            "published": convstore.iso(general.published),
        }
        if query["members"]:
            view["teamMembers"] = {"items": [convstore.person(uid, self.state)
                                             for uid in general.members]}
        if query["rooms"]:
            since = query["since"]
            view["conversations"] = {"items": [
                self.store.room_view(room, user_id) for room in rooms
                if room.is_member(user_id) or since is None or room.last_activity > since]}
        return view

    def query(self, request):
        return {"members": _flag(request, "includeTeamMembers"),
                "rooms": _flag(request, "includeTeamConversations"),
                "since": conversation.time_param(
                    request, "includeNonJoinedTeamConversationsSinceDate")}

    async def list_teams(self, request):
        user = self.conv.caller(request)
        query = self.query(request)
        by_team = self.rooms_by_team() if query["rooms"] else {}
        items = []
        for team in self.teams.values():
            general = self.store.room(team.id)
            if general is not None and general.is_member(user["id"]):
                items.append(self.team_view(team, general, user["id"],
                                            by_team.get(team.id, ()), query))
        return conversation.answer({"items": items})

    async def get_team(self, request):
        user = self.conv.caller(request)
        team, general = self.require_team(request.match_info["team_id"], user["id"])
        query = self.query(request)
        rooms = self.rooms_by_team().get(team.id, ()) if query["rooms"] else ()
        return conversation.answer(self.team_view(team, general, user["id"], rooms, query))

    # -- creation -----------------------------------------------------------

    def new_room_body(self, user, body, with_summary):
        """The creation's texts, its clientTempId and the people its "add"
        activities name; 400 unless it is a new-room body with a key-service
        message."""
        if body.get("objectType") != "conversation":
            raise bad("objectType must be conversation")
        activities = body.get("activities")
        items = activities.get("items") if isinstance(activities, dict) else None
        if not isinstance(items, list) or not items or not all(isinstance(i, dict) for i in items):
            raise bad("activities.items must hold a create activity")
        creates = [i for i in items if i.get("verb") == "create"]
        if len(creates) != 1:
            raise bad("activities.items must hold one create activity")
        temp_id = creates[0].get("clientTempId")
        if temp_id is not None and not isinstance(temp_id, str):
            raise bad("clientTempId must be a text")
        texts = {}
        for key in ("displayName", "encryptionKeyUrl", "defaultActivityEncryptionKeyUrl"):
            value = body.get(key)
            if not isinstance(value, str) or (key != "displayName" and not value):
                raise bad(key + " must be a text")
            texts[key] = value
        summary = body.get("summary", "")
        if with_summary and not isinstance(summary, str):
            raise bad("summary must be a text")
        texts["summary"] = summary if with_summary else ""
        if not isinstance(body.get("kmsMessage"), str) or not body["kmsMessage"]:
            raise bad("a kmsMessage that makes the key resource is required")
        _, added = self.conv.participants_of(user, [i for i in items if i is not creates[0]])
        return temp_id, texts, added

    def fresh_resource(self, key_uri):
        """The key resource the carried message made for key_uri; 400 when
        the key has none or it is another room's already."""
        resource = self.conv.key_resource(key_uri)
        if not resource:
            raise bad("the key is bound to no key resource")
        if any(r.kms_resource_url == resource for r in self.store.rooms.values()):
            raise bad("the key resource belongs to another conversation")
        return resource

    def make_room(self, user_id, member_ids, texts, resource, team_id=None):
        room = self.store.create_room(user_id, [m for m in member_ids if m != user_id])
        room.title = texts["displayName"]
        room.title_key_url = texts["encryptionKeyUrl"]
        room.default_key_url = texts["defaultActivityEncryptionKeyUrl"]
        room.kms_resource_url = resource
        room.vantor_url = self.state.url(conversation.VANTOR_BASE + "/" + room.id)
        room.team_id = team_id or room.id
        return room

    async def announce_creation(self, room, user_id, temp_id, added):
        made = [self.store.add_activity(room, user_id, "create",
                                        {"objectType": "conversation", "id": room.id},
                                        client_temp_id=temp_id)]
        for person_id in added:
            made.append(self.store.add_activity(
                room, user_id, "add", convstore.person(person_id, self.state)))
        for activity in made:
            await self.conv.publish(room, activity)
        return made

    async def create_team(self, request):
        user = self.conv.caller(request)
        body = await read_body(request)
        temp_id, texts, added = self.new_room_body(user, body, with_summary=True)
        done = self.created.get((user["id"], temp_id)) if temp_id else None
        if done in self.teams and self.store.room(done) is not None:
            team = self.teams[done]
            general = self.store.room(done)
            return conversation.answer(self.team_view(
                team, general, user["id"], [general],
                {"members": False, "rooms": True, "since": None}))
        await self.conv.carry(user["id"], body)
        resource = self.fresh_resource(texts["defaultActivityEncryptionKeyUrl"])
        general = self.make_room(user["id"], added, texts, resource)
        general.tags.add("TEAM")
        general.moderators.add(user["id"])
        team = Team(general.id, texts["summary"], COLOURS[len(self.teams) % len(COLOURS)])
        self.teams[team.id] = team
        self.set_fields(team)
        if temp_id:
            self.created[(user["id"], temp_id)] = team.id
        await self.announce_creation(general, user["id"], temp_id, added)
        return conversation.answer(self.team_view(
            team, general, user["id"], [general], {"members": False, "rooms": True,
                                                   "since": None}))

    async def create_team_room(self, request):
        user = self.conv.caller(request)
        team, general = self.require_team(request.match_info["team_id"], user["id"])
        body = await read_body(request)
        temp_id, texts, added = self.new_room_body(user, body, with_summary=False)
        done = self.created.get((user["id"], temp_id)) if temp_id else None
        room = self.store.room(done) if done else None
        if room is not None and room.is_member(user["id"]):
            return conversation.answer(self.store.room_view(
                room, user["id"], self.conv.visible(room, user["id"])))
        await self.conv.carry(user["id"], body)
        resource = self.fresh_resource(texts["defaultActivityEncryptionKeyUrl"])
        members = list(added)
        if _flag(request, "includeAllTeamMembers"):
            members += [m for m in general.members if m not in members]
        room = self.make_room(user["id"], members, texts, resource, team.id)
        if temp_id:
            self.created[(user["id"], temp_id)] = room.id
        made = await self.announce_creation(room, user["id"], temp_id, added)
        # The team's other members learn of the new room.
        obj = {"objectType": "conversation", "id": room.id, "displayName": room.title,
               "encryptionKeyUrl": room.title_key_url}
        await self.conv.add(room, user["id"], "add", obj,
                            target=self.store.team_ref(team.id),
                            recipients=self.team_audience(general, room))
        return conversation.answer(self.store.room_view(room, user["id"], made))

    @staticmethod
    def team_audience(general, room):
        return list(dict.fromkeys(list(general.members) + list(room.members)))

    # -- joining ------------------------------------------------------------

    def team_room(self, team, room_id):
        room = self.store.room(room_id.lower()) if is_uuid(room_id) else None
        if room is None or room.team_id != team.id:
            raise not_found("no such room in the team")
        return room

    async def join(self, request):
        user = self.conv.caller(request)
        team, _ = self.require_team(request.match_info["team_id"], user["id"])
        room = self.team_room(team, request.match_info["room_id"])
        if room.is_member(user["id"]):
            raise error(web.HTTPConflict, CONFLICT, "already a member of the room")
        self.store.add_member(room, user["id"])
        activity = await self.conv.add(room, user["id"], "add",
                                       convstore.person(user["id"], self.state))
        return conversation.answer(self.store.room_view(room, user["id"], [activity]))

    # -- activities ---------------------------------------------------------

    def check_moderator(self, general, user_id, room=None):
        if not (general.is_moderator(user_id) or (room is not None
                                                  and room.is_moderator(user_id))):
            raise error(web.HTTPForbidden, FORBIDDEN, "only the team's moderators may do this")

    def target_team(self, body, user_id):
        obj, target = body.get("object"), body.get("target")
        if not isinstance(target, dict) or target.get("objectType") != "team" \
                or target.get("id") != obj.get("id"):
            raise bad("the target must be the team the object names")
        if not is_uuid(obj.get("id")):
            raise bad("the object needs an id")
        return self.require_team(obj["id"], user_id)

    async def archive_team(self, user_id, body):
        team, general = self.target_team(body, user_id)
        self.check_moderator(general, user_id)
        team.archived = body["verb"] == "archive"
        self.set_fields(team)
        ref = {"objectType": "team", "id": team.id}
        activity = await self.conv.add(general, user_id, body["verb"], ref, body, target=ref)
        return web.json_response(activity.data)

    async def archive_room(self, user_id, body):
        obj, target = body.get("object"), body.get("target")
        if not isinstance(target, dict) or target.get("objectType") != "conversation" \
                or target.get("id") != obj.get("id") or not is_uuid(obj.get("id")):
            raise bad("the target must be the conversation the object names")
        room = self.store.room(obj["id"].lower())
        if room is None:
            raise conversation.not_found()
        if not room.team_id:
            if not room.is_member(user_id):
                raise conversation.not_found()
            raise bad("only team rooms are archived")
        team, general = self.require_team(room.team_id, user_id)
        if room.id == team.id:
            raise bad("the general room is archived with its team")
        self.check_moderator(general, user_id, room)
        if body["verb"] == "archive":
            room.tags.add("ARCHIVED")
        else:
            room.tags.discard("ARCHIVED")
        ref = {"objectType": "conversation", "id": room.id}
        activity = await self.conv.add(room, user_id, body["verb"], ref, body, target=ref,
                                       recipients=self.team_audience(general, room))
        return web.json_response(activity.data)

    async def update_team(self, user_id, body):
        team, general = self.target_team(body, user_id)
        obj = body["object"]
        if not isinstance(obj.get("displayName"), str) \
                or not isinstance(obj.get("summary", ""), str):
            raise bad("an update of a team carries its displayName and summary as texts")
        self.check_moderator(general, user_id)
        general.title = obj["displayName"]
        general.title_key_url = body.get("encryptionKeyUrl") or general.title_key_url
        if "summary" in obj:
            team.summary = obj["summary"]
        activity = await self.conv.add(general, user_id, "update", dict(obj, id=team.id),
                                       body, target={"objectType": "team", "id": team.id})
        return web.json_response(activity.data)

    # -- admin --------------------------------------------------------------

    def seed(self, user, members, teams, rooms, joined):
        """teams teams of user (their moderator) and members, each with
        rooms rooms besides its general room, of which they have all joined
        the first `joined` and none the others; every room has its own key
        and key resource,
        a team room's resource authorises the team's, and titles and
        summaries are encrypted under them. Nothing is pushed."""
        service = kms.service_of(self.app)
        people = [user["id"]] + [m["id"] for m in members if m["id"] != user["id"]]

        def keyed(room, owner, auths, title):
            raw = os.urandom(32)
            key_uri = kms.KEY_PREFIX + str(uuid.uuid4())
            resource_uri = kms.RESOURCE_PREFIX + str(uuid.uuid4())
            service.keys[key_uri] = {"uri": key_uri, "owner": owner, "resource": resource_uri,
                                     "createDate": kms.now_iso(),
                                     "jwk": {"kty": "oct", "k": convadmin._b64(raw)}}
            service.resources[resource_uri] = {
                "uri": resource_uri, "keys": [key_uri],
                "auths": {str(uuid.uuid4()): a for a in auths}}
            room.kms_resource_url = resource_uri
            room.default_key_url = room.title_key_url = key_uri
            room.title = convadmin.encrypt_text(raw, title)
            room.vantor_url = self.state.url(conversation.VANTOR_BASE + "/" + room.id)
            return raw

        made = []
        for t in range(teams):
            general = self.store.create_room(user["id"], people[1:])
            general.tags.add("TEAM")
            general.moderators.add(user["id"])
            general.team_id = general.id
            raw = keyed(general, user["id"], people, "Seeded team %d" % (t + 1))
            team = Team(general.id, convadmin.encrypt_text(raw, "Summary of team %d" % (t + 1)),
                        COLOURS[len(self.teams) % len(COLOURS)])
            self.teams[team.id] = team
            self.set_fields(team)
            for r in range(rooms):
                inside = people if r < joined else []
                room = convstore.Room(str(uuid.uuid4()), user["id"])
                for uid in inside:
                    self.store.add_member(room, uid)
                room.team_id = team.id
                keyed(room, user["id"], [general.kms_resource_url] + inside,
                      "Room %d of team %d" % (r + 1, t + 1))
                self.store.rooms[room.id] = room
            made.append(team.id)
        return made

    async def seed_call(self, request):
        admin.check(request, self.state)
        body = await read_json_object(request)
        user = self.state.find_user(body.get("user")) if isinstance(body.get("user"), str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        teams = convadmin.whole(body, "teams", 1, MAX_SEEDED_TEAMS, 1)
        rooms = convadmin.whole(body, "rooms", 0, MAX_SEEDED_ROOMS, 0)
        joined = convadmin.whole(body, "joined", 0, rooms, rooms)
        if teams * (rooms + 1) > MAX_SEEDED_TOTAL:
            raise json_error(web.HTTPBadRequest, "at most %d rooms in one call" % MAX_SEEDED_TOTAL)
        keys = body.get("members", [])
        if not isinstance(keys, list):
            raise json_error(web.HTTPBadRequest, "members must be a list")
        members = []
        for key in keys:
            member = self.state.find_user(key) if isinstance(key, str) else None
            if member is None:
                raise json_error(web.HTTPNotFound, "unknown member")
            members.append(member)
        started = time.monotonic()
        made = self.seed(user, members, teams, rooms, joined)
        return web.json_response({"teams": made,
                                  "seconds": round(time.monotonic() - started, 3)})


def setup(app, state):
    if "conversation.service" not in app:
        return
    service = TeamService(app, state)
    app["teams.service"] = service
    r = app.router
    for suffix in ("", "/"):
        r.add_get(BASE + "/teams" + suffix, service.list_teams)
        r.add_post(BASE + "/teams" + suffix, service.create_team)
        r.add_get(BASE + "/teams/{team_id}" + suffix, service.get_team)
        r.add_post(BASE + "/teams/{team_id}/conversations" + suffix, service.create_team_room)
        r.add_post(BASE + "/teams/{team_id}/conversations/{room_id}/participants" + suffix,
                   service.join)
    verbs = service.conv.object_verbs
    verbs[("archive", "team")] = verbs[("unarchive", "team")] = service.archive_team
    verbs[("archive", "conversation")] = verbs[("unarchive", "conversation")] = \
        service.archive_room
    verbs[("update", "team")] = service.update_team
    app.router.add_post("/admin/teams/seed", service.seed_call)
