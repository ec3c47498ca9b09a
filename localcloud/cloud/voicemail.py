"""The voicemail service: the caller's voicemail status and the
"voicemail.info" event; with the admin call that sets a user's status.

- GET <voicemail>/vmInfo/: {"vmInfo": {"userId", "voicemailPilot"?,
  "countUnread", "countRead", "mwiStatus"}}. A user whose status was never
  set has no pilot number and no waiting message (voicemail is off).
"""

import time
import uuid

from aiohttp import web

from . import admin, eventchannel, transfer
from .state import json_error, read_json_object

BASE = "/voicemail/api/v1"
EVENT_TYPE = "voicemail.info"
COUNTS = ("countUnread", "countRead")


class Voicemail:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.status = {}     # user id -> vmInfo
        state.on_reset(self.status.clear)

    def info(self, user_id):
        return self.status.get(user_id) or {"userId": user_id, "countUnread": 0,
                                            "countRead": 0, "mwiStatus": False}

    async def vm_info(self, request):
        user = transfer.rest_user(self.state, request)
        return web.json_response({"vmInfo": self.info(user["id"])})

    async def admin_set(self, request):
        """{"user", "voicemailPilot"?, "countUnread"?, "countRead"?,
        "mwiStatus"?, "push"?: true}: changes the user's status (fields left
        out keep their value) and pushes it as "voicemail.info"."""
        admin.check(request, self.state)
        body = await read_json_object(request)
        key = body.get("user")
        user = self.state.find_user(key) if isinstance(key, str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        info = dict(self.info(user["id"]))
        if "voicemailPilot" in body:
            if not isinstance(body["voicemailPilot"], str):
                raise json_error(web.HTTPBadRequest, "voicemailPilot must be a text")
            info["voicemailPilot"] = body["voicemailPilot"]
        for name in COUNTS:
            if name in body:
                value = body[name]
                if not isinstance(value, int) or isinstance(value, bool) \
                        or not 0 <= value < 2 ** 31:
                    raise json_error(web.HTTPBadRequest, name + " must be a whole number")
                info[name] = value
        if "mwiStatus" in body:
            if not isinstance(body["mwiStatus"], bool):
                raise json_error(web.HTTPBadRequest, "mwiStatus must be true or false")
            info["mwiStatus"] = body["mwiStatus"]
        push = body.get("push", True)
        if not isinstance(push, bool):
            raise json_error(web.HTTPBadRequest, "push must be true or false")
        self.status[user["id"]] = info
        delivered = 0
        if push:
            delivered = await eventchannel.push_event(self.app, user["id"], {
                "id": str(uuid.uuid4()),
                "data": {"eventType": EVENT_TYPE, "vmInfo": info},
                "timestamp": int(time.time() * 1000)})
        return web.json_response({"vmInfo": info, "delivered": delivered})


def setup(app, state):
    voicemail = Voicemail(app, state)
    app["voicemail.service"] = voicemail
    # The client joins the service address and "vmInfo/".
    app.router.add_get(BASE + "/vmInfo/", voicemail.vm_info)
    app.router.add_get(BASE + "/vmInfo", voicemail.vm_info)
    app.router.add_put("/admin/voicemail", voicemail.admin_set)
