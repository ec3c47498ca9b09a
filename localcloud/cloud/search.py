"""The search service: the directory (people, robots, room devices) and the
encrypted message search.

- POST <search>/directory {"queryString", "limit", "includePeople"?,
  "includeRobots"?, "includeRooms"?, "includeMyBots"?, "searchEmailField"?}:
  an array of directory entries whose name (any word of it, or the whole
  name) or, with searchEmailField, whose e-mail address begins with the
  query, case-insensitively, in name order, at most limit of them. People are
  the stand-in's users; robots and room devices are the entries the admin
  added.
- POST <search>/search {"searchEncryptionKeyUrl", "limit" (decimal text),
  "query"? (JWE under the search key), "types"?, "startDate"?, "endDate"?,
  "sharedIn"?, "sharedBy"?}: the query is decrypted with the search key,
  which the caller must be allowed to read at the key service; the posts and
  shares of the caller's rooms whose texts (decrypted with the key service's
  keys) contain it are answered, newest first and still encrypted, as
  {"activities": {"items": [...]}}.

Nothing here logs a query, a key or a decrypted text.
"""


from aiohttp import web
from jwcrypto import jwk
from jwcrypto.common import JWException

from . import admin, convstore, kms
from .transfer import error, is_count, read_object, rest_user

BASE = "/nabrel/api/v1"

# Error codes of the search service (README.md lists them).
NOT_FOUND = convstore.NOT_FOUND   # 1404001: a sharedIn room that is unknown or not the caller's
BAD_REQUEST = 1400020             # malformed or incomplete body
BAD_QUERY = 1400021               # the query does not decrypt under the search key
KEY_FORBIDDEN = 1403020           # the caller may not read the search key
NO_SUCH_KEY = 1404020             # the search key is unknown to the key service

MESSAGE_VERBS = ("post", "share")
ROBOT = "ROBOT"
MACHINE = "MACHINE"
DIRECTORY_FLAGS = ("includePeople", "includeRobots", "includeRooms", "includeMyBots",
                   "searchEmailField")


def _starts(text, query):
    if not isinstance(text, str):
        return False
    text = text.lower()
    return text.startswith(query) or any(w.startswith(query) for w in text.split())


def _texts(value):
    return isinstance(value, list) and all(isinstance(v, str) and v for v in value)


class Search:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.clear()

    def clear(self):
        self.entries = []   # robots and room devices the admin added

    @property
    def store(self):
        return convstore.store_of(self.app)

    # -- directory ----------------------------------------------------------

    async def directory(self, request):
        rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        query, limit = body.get("queryString"), body.get("limit")
        flags = {k: body.get(k, False) for k in DIRECTORY_FLAGS}
        if (not isinstance(query, str) or not is_count(limit)
                or not all(isinstance(v, bool) for v in flags.values())):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "queryString (a text), limit (a whole number) and boolean "
                        "include flags are required")
        query = query.strip().lower()
        if not query:
            return web.json_response([])
        found = []
        if flags["includePeople"]:
            for user in self.state.users.values():
                if _starts(user["name"], query) or (
                        flags["searchEmailField"] and user["email"].lower().startswith(query)):
                    found.append(convstore.person(user))
        for entry in self.entries:
            robot = entry.get("machineType") == ROBOT
            wanted = flags["includeRobots"] if robot else flags["includeRooms"]
            if wanted and (_starts(entry.get("name") or entry.get("displayName"), query) or (
                    flags["searchEmailField"] and isinstance(entry.get("email"), str)
                    and entry["email"].lower().startswith(query))):
                found.append(entry)
        found.sort(key=lambda e: str(e.get("displayName") or e.get("name") or "").lower())
        return web.json_response(found[:limit])

    async def add_entries(self, request):
        admin.check(request, self.state)
        body = await read_object(request, BAD_REQUEST)
        entries = body.get("entries")
        if not isinstance(entries, list) or not all(
                isinstance(e, dict) and isinstance(e.get("id"), str)
                and e.get("type") == MACHINE and isinstance(e.get("machineType"), str)
                and isinstance(e.get("name"), str) for e in entries):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "entries must be objects with a text id, name and machineType "
                        "and the type MACHINE")
        self.entries.extend(dict(e) for e in entries)
        return web.json_response({"entries": len(self.entries)})

    # -- messages -----------------------------------------------------------

    def key_for(self, uri):
        service = kms.service_of(self.app)
        key = service.keys.get(uri) if service is not None else None
        return None if key is None else jwk.JWK(**key["jwk"])

    @staticmethod
    def open_text(text, key):
        """The plain text of an encrypted text: a compact JWE decrypted with
        key; other texts stand as they are; None when it does not decrypt."""
        if not isinstance(text, str):
            return None
        if text.count(".") != 4:
            return text
        if key is None:
            return None
        try:
            return kms.jwe_decrypt(text, key, "dir").decode("utf-8")
        except (JWException, ValueError, TypeError, UnicodeDecodeError):
            return None

    def search_key(self, user_id, uri):
        service = kms.service_of(self.app)
        record = service.keys.get(uri) if service is not None else None
        if record is None:
            raise error(web.HTTPNotFound, NO_SUCH_KEY, "unknown searchEncryptionKeyUrl")
        if not service.may_read(user_id, record):
            raise error(web.HTTPForbidden, KEY_FORBIDDEN, "the search key is not the caller's")
        return jwk.JWK(**record["jwk"])

    def texts_of(self, activity):
        """The plain texts of a post or share: its text, rich text and file
        names."""
        obj = activity.data.get("object")
        if not isinstance(obj, dict):
            return []
        key = self.key_for(activity.data.get("encryptionKeyUrl"))
        texts = [obj.get("displayName"), obj.get("content")]
        files = obj.get("files")
        items = files.get("items") if isinstance(files, dict) else None
        for item in items if isinstance(items, list) else ():
            if isinstance(item, dict):
                texts.append(item.get("displayName"))
        return [t for t in (self.open_text(text, key) for text in texts) if t]

    @staticmethod
    def has_files(activity):
        obj = activity.data.get("object")
        files = obj.get("files") if isinstance(obj, dict) else None
        return isinstance(files, dict) and bool(files.get("items"))

    async def messages(self, request):
        user = rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        key_uri, limit = body.get("searchEncryptionKeyUrl"), body.get("limit")
        query, types = body.get("query"), body.get("types")
        shared_in, shared_by = body.get("sharedIn"), body.get("sharedBy")
        start, end = body.get("startDate"), body.get("endDate")
        if (not isinstance(key_uri, str) or not key_uri
                or not isinstance(limit, str) or not limit.isdigit()
                or (query is not None and not isinstance(query, str))
                or (types is not None and not _texts(types))
                or (shared_in is not None and not _texts(shared_in))
                or (shared_by is not None and not _texts(shared_by))):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "searchEncryptionKeyUrl (a text) and limit (a decimal text) are "
                        "required; query is a text; types, sharedIn and sharedBy are "
                        "arrays of texts")
        bounds = []
        for value in (start, end):
            bound = None if value is None else convstore.parse_time(value)
            if value is not None and (not isinstance(value, str) or bound is None):
                raise error(web.HTTPBadRequest, BAD_REQUEST, "dates must be ISO-8601 texts")
            bounds.append(bound)
        start_ms, end_ms = bounds

        key = self.search_key(user["id"], key_uri)
        needle = ""
        if query:
            plain = self.open_text(query, key) if query.count(".") == 4 else None
            if plain is None:
                raise error(web.HTTPBadRequest, BAD_QUERY,
                            "the query does not decrypt under the search key")
            needle = plain.strip().lower()

        if shared_in is not None:
            rooms = [self.store.require_member(room_id, user["id"]) for room_id in shared_in]
        else:
            rooms = self.store.rooms_of(user["id"])
        files_only = types is not None and "content" in types

        hits = []
        for room in rooms:
            for activity in room.activities:
                if activity.verb not in MESSAGE_VERBS:
                    continue
                if shared_by is not None and activity.actor_id not in shared_by:
                    continue
                if start_ms is not None and activity.published < start_ms:
                    continue
                if end_ms is not None and activity.published >= end_ms:
                    continue
                if files_only and not self.has_files(activity):
                    continue
                if needle and not any(needle in t.lower() for t in self.texts_of(activity)):
                    continue
                hits.append(activity)
        hits.sort(key=lambda a: a.published, reverse=True)
        return web.json_response(
            {"activities": {"items": [a.data for a in hits[:int(limit)]]}})


def setup(app, state):
    service = Search(app, state)
    app["search"] = service
    # Made now: the app takes no new members once it runs.
    convstore.store_of(app)
    state.on_reset(service.clear)
    app.router.add_post(BASE + "/directory", service.directory)
    app.router.add_post(BASE + "/search", service.messages)
    app.router.add_post("/admin/search/directory", service.add_entries)
