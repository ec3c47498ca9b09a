"""The avatar service: avatar addresses, the self-avatar upload session and
the avatar pictures.

- POST <avatar>/profiles/urls [{"uuid", "sizes": ["80"]}, ...]:
  {uuid: {size: {"url", "defaultAvatar"}}} for every entry. A user without an
  avatar of their own (and an unknown id) gets the default picture of that
  size, with "defaultAvatar" true. The address changes whenever the user's
  avatar changes, so a client that compares addresses downloads anew.
- POST <avatar>/profile (no body): {"url", "id"}, an upload session; "url" is
  a capability address on the transfer host that takes the picture (PUT).
- PUT <avatar>/profile/<id> {"url": the session's upload address}: closes the
  session; the uploaded picture (PNG, JPEG or GIF) becomes the user's avatar.

Pictures are served as uploaded, whatever size is asked for. Nothing here
logs a token or a picture.
"""

import json
import struct
import uuid
import zlib

from aiohttp import web

from .transfer import (check_capability, error, new_token, read_object, rest_user,
                       send_bytes, transfer_url)

BASE = "/avatar/api/v1"

# Error codes of the avatar service (README.md lists them).
BAD_REQUEST = 1400030      # malformed body, or a url that is not the session's
BAD_CAPABILITY = 1403030   # transfer address with a wrong or missing token
NOT_FOUND = 1404030        # unknown session or picture
BAD_STATE = 1409030        # closing before the upload, or uploading after closing
TOO_LARGE = 1413030        # a picture over MAX_PICTURE bytes
NOT_AN_IMAGE = 1415030     # the upload is no PNG, JPEG or GIF

MAX_PICTURE = 10 * 1024 * 1024
MAX_SIZE = 1600
DEFAULT_GREY = (0x9e, 0xa4, 0xab)

IMAGE_TYPES = ((b"\x89PNG\r\n\x1a\n", "image/png"), (b"\xff\xd8\xff", "image/jpeg"),
               (b"GIF87a", "image/gif"), (b"GIF89a", "image/gif"))


def image_type(data):
    for magic, mime in IMAGE_TYPES:
        if data.startswith(magic):
            return mime
    return None


def solid_png(size, rgb):
    """A size x size PNG of one colour."""
    row = b"\x00" + bytes(rgb) * size

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (IMAGE_TYPES[0][0]
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def _size(text):
    """A pixel size from its decimal text, or None."""
    if not isinstance(text, str) or not text.isdigit():
        return None
    value = int(text)
    return value if 1 <= value <= MAX_SIZE else None


class Avatars:
    def __init__(self, state):
        self.state = state
        # The default pictures' address token: configuration, kept across resets.
        self.default_token = new_token()
        self.defaults = {}     # size -> PNG bytes
        self.clear()

    def clear(self):
        self.sessions = {}     # session id -> upload session
        self.images = {}       # image id -> {"id", "user_id", "data", "token"}
        self.current = {}      # user id -> image id

    # -- addresses ----------------------------------------------------------

    def image_url(self, image, size):
        return transfer_url(self.state, "%s/images/%s/%d" % (BASE, image["id"], size),
                            image["token"])

    def default_url(self, size):
        return transfer_url(self.state, "%s/defaults/%d" % (BASE, size), self.default_token)

    async def urls(self, request):
        rest_user(self.state, request)
        raw = await request.read()
        try:
            wanted = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise error(web.HTTPBadRequest, BAD_REQUEST, "malformed JSON body")
        if not isinstance(wanted, list) or not all(
                isinstance(w, dict) and isinstance(w.get("uuid"), str)
                and isinstance(w.get("sizes"), list) and w["sizes"]
                and all(_size(s) is not None for s in w["sizes"]) for w in wanted):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "the body must be an array of {uuid, sizes: [decimal texts]}")
        answer = {}
        for entry in wanted:
            image = self.images.get(self.current.get(entry["uuid"]))
            sizes = answer.setdefault(entry["uuid"], {})
            for text in entry["sizes"]:
                size = _size(text)
                if image is None:
                    sizes[text] = {"url": self.default_url(size), "defaultAvatar": True}
                else:
                    sizes[text] = {"url": self.image_url(image, size), "defaultAvatar": False}
        return web.json_response(answer)

    # -- pictures -----------------------------------------------------------

    async def picture(self, request):
        image = self.images.get(request.match_info["image_id"])
        if image is None or _size(request.match_info["size"]) is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such picture")
        check_capability(request, image["token"], BAD_CAPABILITY)
        return send_bytes(request, image["data"], image_type(image["data"]))

    async def default_picture(self, request):
        size = _size(request.match_info["size"])
        if size is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such picture")
        check_capability(request, self.default_token, BAD_CAPABILITY)
        if size not in self.defaults:
            self.defaults[size] = solid_png(size, DEFAULT_GREY)
        return send_bytes(request, self.defaults[size], "image/png")

    # -- self-avatar upload -------------------------------------------------

    def upload_url(self, session):
        return transfer_url(self.state, "%s/uploads/%s" % (BASE, session["id"]),
                            session["token"])

    async def start_session(self, request):
        user = rest_user(self.state, request)
        await read_object(request, BAD_REQUEST, allow_null=True)
        session = {"id": str(uuid.uuid4()), "user_id": user["id"], "token": new_token(),
                   "data": None, "closed": False}
        self.sessions[session["id"]] = session
        return web.json_response({"url": self.upload_url(session), "id": session["id"]})

    async def upload(self, request):
        session = self.sessions.get(request.match_info["session_id"])
        if session is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such upload session")
        check_capability(request, session["token"], BAD_CAPABILITY)
        if session["closed"]:
            raise error(web.HTTPConflict, BAD_STATE, "the upload session is closed")
        data = await request.read()
        if len(data) > MAX_PICTURE:
            exc = error(web.HTTPBadRequest, TOO_LARGE, "the picture is too large")
            raise web.HTTPRequestEntityTooLarge(MAX_PICTURE, len(data), text=exc.text,
                                                content_type="application/json")
        session["data"] = data
        return web.json_response({"size": len(data)}, status=201)

    async def close_session(self, request):
        user = rest_user(self.state, request)
        session = self.sessions.get(request.match_info["session_id"])
        # Another user's session is as unknown as a missing one.
        if session is None or session["user_id"] != user["id"]:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such upload session")
        body = await read_object(request, BAD_REQUEST)
        if body.get("url") != self.upload_url(session):
            raise error(web.HTTPBadRequest, BAD_REQUEST, "url must be the session's upload address")
        if session["closed"]:
            return web.json_response({})
        if session["data"] is None:
            raise error(web.HTTPConflict, BAD_STATE, "nothing was uploaded")
        if image_type(session["data"]) is None:
            raise error(web.HTTPUnsupportedMediaType, NOT_AN_IMAGE,
                        "the picture is no PNG, JPEG or GIF")
        image = {"id": str(uuid.uuid4()), "user_id": user["id"], "data": session["data"],
                 "token": new_token()}
        self.images[image["id"]] = image
        self.current[user["id"]] = image["id"]
        session["closed"] = True
        session["data"] = None
        return web.json_response({})


def setup(app, state):
    service = Avatars(state)
    app["avatars"] = service
    state.on_reset(service.clear)
    router = app.router
    router.add_post(BASE + "/profiles/urls", service.urls)
    router.add_post(BASE + "/profile", service.start_session)
    router.add_put(BASE + "/profile/{session_id}", service.close_session)
    router.add_put(BASE + "/uploads/{session_id}", service.upload)
    router.add_get(BASE + "/images/{image_id}/{size}", service.picture)
    router.add_get(BASE + "/defaults/{size}", service.default_picture)
