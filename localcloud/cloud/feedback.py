"""Feedback: the log uploads of the administration service, the help-desk
links of the conversation service and the room device's log request.

- POST <fennox>/logs/url {"file": name}: {"logFilename", "tempURL"}. The
  name is a plain file name (no separator, not "." or ".."). The upload
  address is a capability address on the transfer host; the log file name is
  the name the metadata request refers to.
- PUT <tempURL>: the file's bytes (201). The capability token is all it
  needs; a second PUT replaces the bytes.
- POST <fennox>/logs/meta {"data": [{"key", "value"}...], "filename"}: the
  upload's metadata (200 {}). 404 for a log file name the caller was not
  handed, 409 before the bytes arrived.
- POST <conversation>/users/deskFeedbackUrl {"feedbackId", "languageCode",
  "appType", "appVersion", "vantorId"?}: {"url"} of the feedback page.
- GET <conversation>/users/deskSupportUrl: {"url"} of the support page (a
  "languageCode" query is honoured; the client sends none).
- POST <tessil>/spaces/{device}/actions/request-logs/invoke {"feedbackId",
  "vantorUrl", "callStart"}: 200 {}.

Every route checks the bearer token. Admin: GET /admin/feedback lists the
uploads (with their bytes in base64), the link requests and the device log
requests.
"""

import base64
import uuid

from aiohttp import web

from . import admin
from .transfer import check_capability, error, new_token, read_object, rest_user, transfer_url

FENNOX_BASE = "/fennox/admin/api/v1"
CONVERSATION_BASE = "/conversation/api/v1"
TESSIL_BASE = "/tessil/api/v1"
UPLOAD_PATH = "/feedback/uploads/"
HELP_DESK = "https://help.localcloud.invalid"

# Error codes (README.md lists them).
BAD_REQUEST = 1400090      # malformed body
BAD_CAPABILITY = 1403090   # upload address with a wrong or missing token
NOT_FOUND = 1404090        # unknown log file name or upload
NOT_UPLOADED = 1409090     # metadata before the file's bytes

LINK_MEMBERS = ("feedbackId", "languageCode", "appType", "appVersion")


def _plain_name(name):
    return isinstance(name, str) and name.strip() == name and name not in ("", ".", "..") \
        and "/" not in name and "\\" not in name and "\0" not in name and len(name) <= 255


class Feedback:
    def __init__(self, state):
        self.state = state
        self.clear()

    def clear(self):
        self.uploads = {}          # log file name -> upload record
        self.links = []            # {"kind", "user", "body"}
        self.device_requests = []  # {"device", "user", "body"}

    async def log_url(self, request):
        user = rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        name = body.get("file")
        if not _plain_name(name):
            raise error(web.HTTPBadRequest, BAD_REQUEST, "file must be a plain file name")
        upload_id = str(uuid.uuid4())
        log_name = upload_id + "_" + name
        record = {"id": upload_id, "logFilename": log_name, "file": name, "user": user["id"],
                  "token": new_token(), "data": None, "metadata": None}
        self.uploads[log_name] = record
        return web.json_response({
            "logFilename": log_name,
            "tempURL": transfer_url(self.state, UPLOAD_PATH + upload_id, record["token"])})

    def _by_id(self, upload_id):
        for record in self.uploads.values():
            if record["id"] == upload_id:
                return record
        return None

    async def put_bytes(self, request):
        record = self._by_id(request.match_info["upload_id"])
        if record is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such upload")
        check_capability(request, record["token"], BAD_CAPABILITY)
        record["data"] = await request.read()
        return web.json_response({}, status=201)

    async def log_meta(self, request):
        user = rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        name = body.get("filename")
        items = body.get("data")
        if not isinstance(name, str) or not isinstance(items, list) or not all(
                isinstance(item, dict) and set(item) == {"key", "value"}
                and isinstance(item["key"], str) and isinstance(item["value"], str)
                for item in items):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        'filename and data [{"key", "value"}] of texts are required')
        record = self.uploads.get(name)
        if record is None or record["user"] != user["id"]:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such log file")
        if record["data"] is None:
            raise error(web.HTTPConflict, NOT_UPLOADED, "the file has not been uploaded")
        record["metadata"] = {item["key"]: item["value"] for item in items}
        return web.json_response({})

    async def desk_feedback_url(self, request):
        user = rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        if not all(isinstance(body.get(key), str) for key in LINK_MEMBERS) or (
                "vantorId" in body and not isinstance(body["vantorId"], str)):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "feedbackId, languageCode, appType and appVersion texts are required")
        self.links.append({"kind": "feedback", "user": user["id"], "body": body})
        return web.json_response({"url": "%s/feedback/%s?lang=%s" % (
            HELP_DESK, uuid.uuid5(uuid.NAMESPACE_URL, body["feedbackId"]),
            body["languageCode"] or "en")})

    async def desk_support_url(self, request):
        user = rest_user(self.state, request)
        language = request.query.get("languageCode", "en")
        self.links.append({"kind": "support", "user": user["id"], "body": None})
        return web.json_response({"url": "%s/support?lang=%s" % (HELP_DESK, language or "en")})

    async def device_logs(self, request):
        user = rest_user(self.state, request)
        body = await read_object(request, BAD_REQUEST)
        if not all(isinstance(body.get(key), str) for key in ("feedbackId", "vantorUrl", "callStart")):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "feedbackId, vantorUrl and callStart texts are required")
        self.device_requests.append(
            {"device": request.match_info["device_id"], "user": user["id"], "body": body})
        return web.json_response({})

    async def admin_list(self, request):
        admin.check(request, self.state)
        uploads = []
        for record in self.uploads.values():
            view = {k: v for k, v in record.items() if k not in ("token", "data")}
            view["size"] = None if record["data"] is None else len(record["data"])
            view["bodyBase64"] = None if record["data"] is None \
                else base64.b64encode(record["data"]).decode("ascii")
            uploads.append(view)
        return web.json_response({"uploads": uploads, "links": self.links,
                                  "deviceRequests": self.device_requests})


def setup(app, state):
    service = Feedback(state)
    app["feedback"] = service
    state.on_reset(service.clear)
    r = app.router
    r.add_post(FENNOX_BASE + "/logs/url", service.log_url)
    r.add_post(FENNOX_BASE + "/logs/meta", service.log_meta)
    r.add_put(UPLOAD_PATH + "{upload_id}", service.put_bytes)
    r.add_post(CONVERSATION_BASE + "/users/deskFeedbackUrl", service.desk_feedback_url)
    r.add_get(CONVERSATION_BASE + "/users/deskSupportUrl", service.desk_support_url)
    r.add_post(TESSIL_BASE + "/spaces/{device_id}/actions/request-logs/invoke", service.device_logs)
    r.add_get("/admin/feedback", service.admin_list)
