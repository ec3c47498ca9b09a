"""The files service: a room's space and hidden space, upload sessions, the
upload itself, finishing a session, downloads, and preview pages.

- PUT <conversation>/conversations/<room>/space[/hidden] (members only):
  {"spaceUrl"}, the same address for a room every time.
- POST <space>/upload_sessions {"fileSize"}: {"uploadUrl", "finishUploadUrl"}.
  The upload address is a capability address on the transfer host.
- PUT <uploadUrl>: the (encrypted) bytes, at most fileSize of them.
- POST <finishUploadUrl> {"size", "transcode"?}: {"downloadUrl"}, a
  capability address ".../contents/<id>/versions/<id>/bytes?token=..." on the
  transfer host that answers exactly the bytes uploaded. Finishing again
  answers the same address, so a retried request does no harm.

Content is encrypted by the client (AES-256-GCM, as long as the plain
content), so the bytes uploaded must number exactly the size announced.

The admin call POST /admin/attachments/previews attaches PNG preview pages to
a stored file: each page is encrypted under a fresh content key, its secure
content reference sealed with the key of the activity that shared the file,
and the room's members get the content "update" activity.

Nothing here logs a token, a key or content.
"""

import base64
import copy
import hashlib
import json
import os
import time
import uuid

from aiohttp import web
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from jwcrypto import jwk

from . import admin, convstore, kms
from .transfer import (check_capability, error, is_count, new_token, read_object,
                       rest_user, send_bytes, transfer_url)

BASE = "/attachments/v1"
CONVERSATION_BASE = "/conversation/api/v1"

# Error codes of the files service (README.md lists them).
NOT_FOUND = convstore.NOT_FOUND   # 1404001: unknown room or space, or not a member
BAD_REQUEST = 1400010             # malformed or incomplete body
BAD_CAPABILITY = 1403010          # transfer address with a wrong or missing token
NO_SUCH_TRANSFER = 1404010        # unknown upload session or content
BAD_STATE = 1409010               # finish before the upload, or with other byte counts; upload after finish
TOO_LARGE = 1413010               # more bytes than the session announced

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PAGE_MIME = "image/png"


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def _iso_now():
    t = time.time()
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % (int(t * 1000) % 1000)


def seal_content(plain, location_of, room_key):
    """(ciphertext, secure content reference) of plain bytes as a client
    would make them: AES-256-GCM under a fresh key and IV with the time as
    additional data; the reference, with the location location_of() gives,
    sealed as JWE dir/A256GCM under the room key (a JWK dict)."""
    key, iv, aad = os.urandom(32), os.urandom(12), _iso_now()
    sealed = AESGCM(key).encrypt(iv, plain, aad.encode("utf-8"))
    ciphertext, tag = sealed[:-16], sealed[-16:]
    reference = json.dumps({"enc": "A256GCM", "key": _b64url(key), "iv": _b64url(iv),
                            "aad": aad, "loc": location_of(), "tag": _b64url(tag)},
                           separators=(",", ":"))
    return ciphertext, kms.jwe_encrypt(reference, jwk.JWK(**room_key))


class Attachments:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.clear()

    def clear(self):
        self.spaces = {}       # space id -> {"id", "room_id", "hidden"}
        self.room_spaces = {}  # (room id, hidden) -> space id
        self.sessions = {}     # session id -> upload session
        self.contents = {}     # content id -> stored content

    @property
    def store(self):
        return convstore.store_of(self.app)

    # -- addresses ----------------------------------------------------------

    def space_url(self, space_id):
        return self.state.url("%s/spaces/%s" % (BASE, space_id))

    def content_path(self, content):
        return "%s/spaces/%s/contents/%s/versions/%s/bytes" % (
            BASE, content["space_id"], content["id"], content["version"])

    def download_url(self, content):
        return transfer_url(self.state, self.content_path(content), content["token"])

    # -- spaces -------------------------------------------------------------

    async def get_space(self, request):
        user = rest_user(self.state, request)
        room = self.store.require_member(request.match_info["room_id"], user["id"])
        hidden = request.match_info.get("hidden") == "/hidden"
        key = (room.id, hidden)
        space_id = self.room_spaces.get(key)
        if space_id is None:
            space_id = str(uuid.uuid4())
            self.room_spaces[key] = space_id
            self.spaces[space_id] = {"id": space_id, "room_id": room.id, "hidden": hidden}
        return web.json_response({"spaceUrl": self.space_url(space_id)})

    def member_space(self, request, user):
        """The space of the address, or 404 1404001 when it is unknown or the
        user is not a member of its room."""
        space = self.spaces.get(request.match_info["space_id"])
        if space is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "space not found")
        self.store.require_member(space["room_id"], user["id"])
        return space

    # -- upload sessions ----------------------------------------------------

    async def start_session(self, request):
        user = rest_user(self.state, request)
        space = self.member_space(request, user)
        body = await read_object(request, BAD_REQUEST)
        size = body.get("fileSize")
        if not is_count(size):
            raise error(web.HTTPBadRequest, BAD_REQUEST, "fileSize must be a whole number of bytes")
        session_id = str(uuid.uuid4())
        session = {"id": session_id, "space_id": space["id"], "user_id": user["id"],
                   "size": size, "token": new_token(), "data": None, "content_id": None}
        self.sessions[session_id] = session
        upload_url = transfer_url(self.state, "%s/uploads/%s" % (BASE, session_id),
                                  session["token"])
        finish_url = self.state.url("%s/spaces/%s/upload_sessions/%s/finish"
                                    % (BASE, space["id"], session_id))
        return web.json_response({"uploadUrl": upload_url, "finishUploadUrl": finish_url})

    async def upload(self, request):
        session = self.sessions.get(request.match_info["session_id"])
        if session is None:
            raise error(web.HTTPNotFound, NO_SUCH_TRANSFER, "no such upload session")
        check_capability(request, session["token"], BAD_CAPABILITY)
        if session["content_id"] is not None:
            raise error(web.HTTPConflict, BAD_STATE, "the upload session is finished")
        data = await request.read()
        if len(data) > session["size"]:
            exc = error(web.HTTPBadRequest, TOO_LARGE, "more bytes than the session's fileSize")
            raise web.HTTPRequestEntityTooLarge(session["size"], len(data), text=exc.text,
                                                content_type="application/json")
        session["data"] = data
        return web.json_response({"size": len(data)}, status=201)

    async def finish(self, request):
        user = rest_user(self.state, request)
        space = self.member_space(request, user)
        session = self.sessions.get(request.match_info["session_id"])
        # Another user's session is as unknown as a missing one.
        if (session is None or session["space_id"] != space["id"]
                or session["user_id"] != user["id"]):
            raise error(web.HTTPNotFound, NO_SUCH_TRANSFER, "no such upload session")
        body = await read_object(request, BAD_REQUEST)
        size = body.get("size")
        transcode = body.get("transcode", "false")
        if not is_count(size) or not isinstance(transcode, (str, bool)):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "size must be a whole number of bytes and transcode a text")
        if size != session["size"]:
            raise error(web.HTTPBadRequest, BAD_REQUEST, "size differs from the session's fileSize")
        if session["content_id"] is not None:
            return web.json_response(
                {"downloadUrl": self.download_url(self.contents[session["content_id"]])})
        if session["data"] is None:
            raise error(web.HTTPConflict, BAD_STATE, "nothing was uploaded")
        if len(session["data"]) != size:
            raise error(web.HTTPConflict, BAD_STATE, "the bytes uploaded differ from the size")
        content = self.add_content(space, session["data"], user["id"])
        session["content_id"] = content["id"]
        session["data"] = None
        return web.json_response({"downloadUrl": self.download_url(content)})

    def add_content(self, space, data, user_id, page_of=None):
        content = {"id": str(uuid.uuid4()), "version": str(uuid.uuid4()),
                   "space_id": space["id"], "room_id": space["room_id"],
                   "user_id": user_id, "token": new_token(), "data": data,
                   "pages": [], "page_of": page_of}
        self.contents[content["id"]] = content
        return content

    # -- downloads ----------------------------------------------------------

    async def download(self, request):
        info = request.match_info
        content = self.contents.get(info["content_id"])
        if (content is None or content["space_id"] != info["space_id"]
                or content["version"] != info["version"]):
            raise error(web.HTTPNotFound, NO_SUCH_TRANSFER, "no such content")
        check_capability(request, content["token"], BAD_CAPABILITY)
        return send_bytes(request, content["data"])

    # -- preview pages (admin) ----------------------------------------------

    def sharing_activity(self, room, content_id):
        """(activity, index of the file) of the newest activity whose files
        hold the content, or (None, None)."""
        marker = "/contents/%s/versions/" % content_id
        for activity in reversed(room.activities):
            obj = activity.data.get("object")
            files = obj.get("files") if isinstance(obj, dict) else None
            items = files.get("items") if isinstance(files, dict) else None
            if not isinstance(items, list):
                continue
            for index, item in enumerate(items):
                if isinstance(item, dict) and marker in str(item.get("url", "")):
                    return activity, index
        return None, None

    async def add_previews(self, request):
        admin.check(request, self.state)
        body = await read_object(request, BAD_REQUEST)
        content_id, pages = body.get("content"), body.get("pages")
        if isinstance(content_id, str) and "/contents/" in content_id:
            content_id = content_id.split("/contents/", 1)[1].split("/", 1)[0]
        if (not isinstance(content_id, str) or not isinstance(pages, list) or not pages
                or not all(isinstance(p, str) for p in pages)):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "content (an id or download address) and pages (base64 PNG texts) are required")
        try:
            images = [base64.b64decode(p, validate=True) for p in pages]
        except ValueError:
            raise error(web.HTTPBadRequest, BAD_REQUEST, "pages must be base64 texts")
        if not all(image.startswith(PNG_SIGNATURE) for image in images):
            raise error(web.HTTPBadRequest, BAD_REQUEST, "every page must be a PNG image")
        content = self.contents.get(content_id)
        room = self.store.room(content["room_id"]) if content is not None else None
        if content is None or room is None:
            raise error(web.HTTPNotFound, NO_SUCH_TRANSFER, "no such content")
        activity, index = self.sharing_activity(room, content_id)
        if activity is None:
            raise error(web.HTTPNotFound, NO_SUCH_TRANSFER, "no activity shares this content")
        key_url = activity.data.get("encryptionKeyUrl") or room.default_key_url
        service = kms.service_of(self.app)
        key = service.keys.get(key_url) if service is not None and key_url else None
        if key is None:
            raise error(web.HTTPConflict, BAD_STATE, "the key service holds no key for the content")

        space = self.spaces[content["space_id"]]
        items = []
        for number, image in enumerate(images, 1):
            page = self.add_content(space, b"", content["user_id"], page_of=content_id)
            page["data"], scr = seal_content(image, lambda: self.download_url(page), key["jwk"])
            content["pages"].append(page["id"])
            items.append({"objectType": "file", "displayName": "page-%d.png" % number,
                          "mimeType": PAGE_MIME, "fileSize": len(image),
                          "url": self.download_url(page), "scr": scr})

        # The shared file now lists its pages; the update carries the
        # activity's files as they now are.
        item = activity.data["object"]["files"]["items"][index]
        item["transcodedCollection"] = {"items": [{"files": {"items": items}}]}
        obj = copy.deepcopy(activity.data["object"])
        obj["objectType"] = "content"
        update = self.store.add_activity(room, activity.actor_id, "update", obj,
                                         encryption_key_url=key_url)
        await self.store.publish(self.app, room, update)
        return web.json_response({"activity": update.id,
                                  "pages": [{"url": p["url"]} for p in items]})

    async def view(self, request):
        admin.check(request, self.state)
        return web.json_response({
            "spaces": [{"id": s["id"], "room": s["room_id"], "hidden": s["hidden"]}
                       for s in self.spaces.values()],
            "sessions": [{"id": s["id"], "space": s["space_id"], "user": s["user_id"],
                          "fileSize": s["size"], "finished": s["content_id"] is not None,
                          "content": s["content_id"],
                          "uploaded": None if s["data"] is None else len(s["data"])}
                         for s in self.sessions.values()],
            "contents": [{"id": c["id"], "space": c["space_id"], "room": c["room_id"],
                          "size": len(c["data"]), "sha256": hashlib.sha256(c["data"]).hexdigest(),
                          "pages": c["pages"], "pageOf": c["page_of"]}
                         for c in self.contents.values()],
        })


def setup(app, state):
    service = Attachments(app, state)
    # Made now: the app takes no new members once it runs.
    convstore.store_of(app)
    app["attachments"] = service
    state.on_reset(service.clear)
    router = app.router
    router.add_put(CONVERSATION_BASE + "/conversations/{room_id}/space{hidden:(/hidden)?}",
                   service.get_space)
    router.add_post(BASE + "/spaces/{space_id}/upload_sessions", service.start_session)
    router.add_post(BASE + "/spaces/{space_id}/upload_sessions/{session_id}/finish",
                    service.finish)
    router.add_put(BASE + "/uploads/{session_id}", service.upload)
    router.add_get(BASE + "/spaces/{space_id}/contents/{content_id}/versions/{version}/bytes",
                   service.download)
    router.add_post("/admin/attachments/previews", service.add_previews)
    router.add_get("/admin/attachments", service.view)
