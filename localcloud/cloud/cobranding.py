"""Co-branding of the organisation: the company names, help and reporting
addresses and logo addresses the device record carries, and the logos.

The admin sets them (PUT /admin/cobranding); every later registration and
re-registration answers them as the device record's "partnerLogoUrl",
"partnerCompanyName", "customerLogoUrl", "customerCompanyName",
"supportProviderLogoUrl", "supportProviderCompanyName", "reportingSiteUrl"
and "helpUrl" (members not set are left out). Logos are served at capability
addresses on the transfer host.
"""

import base64
import uuid

from aiohttp import web

from . import admin
from .avatars import image_type
from .transfer import check_capability, error, new_token, read_object, send_bytes, transfer_url

LOGO_PATH = "/cobranding/logos/"

# Error codes (README.md lists them).
BAD_REQUEST = 1400040      # malformed admin body
BAD_CAPABILITY = 1403040   # logo address with a wrong or missing token
NOT_FOUND = 1404040        # unknown logo

TEXTS = ("partnerCompanyName", "customerCompanyName", "supportProviderCompanyName",
         "reportingSiteUrl", "helpUrl")
# admin body member -> device-record member of its address
LOGOS = {"partnerLogo": "partnerLogoUrl", "customerLogo": "customerLogoUrl",
         "supportProviderLogo": "supportProviderLogoUrl"}
RECORD_MEMBERS = ("partnerLogoUrl", "partnerCompanyName", "customerLogoUrl",
                  "customerCompanyName", "supportProviderLogoUrl",
                  "supportProviderCompanyName", "reportingSiteUrl", "helpUrl")


class CoBranding:
    def __init__(self, state):
        self.state = state
        self.clear()

    def clear(self):
        self.members = {}   # device-record member -> text
        self.logos = {}     # logo id -> {"id", "data", "token"}

    def record_members(self, user):
        return {key: self.members.get(key) for key in RECORD_MEMBERS}

    async def configure(self, request):
        admin.check(request, self.state)
        body = await read_object(request, BAD_REQUEST)
        unknown = set(body) - set(TEXTS) - set(LOGOS)
        if unknown or not all(isinstance(v, str) for v in body.values()):
            raise error(web.HTTPBadRequest, BAD_REQUEST,
                        "texts %s and base64 pictures %s only" % (", ".join(TEXTS), ", ".join(LOGOS)))
        members, logos = {}, {}
        for key in TEXTS:
            if key in body:
                members[key] = body[key]
        for key, member in LOGOS.items():
            if key not in body:
                continue
            try:
                data = base64.b64decode(body[key], validate=True)
            except ValueError:
                raise error(web.HTTPBadRequest, BAD_REQUEST, key + " must be base64")
            if image_type(data) is None:
                raise error(web.HTTPBadRequest, BAD_REQUEST, key + " must be a PNG, JPEG or GIF")
            logo = {"id": str(uuid.uuid4()), "data": data, "token": new_token()}
            logos[logo["id"]] = logo
            members[member] = transfer_url(self.state, LOGO_PATH + logo["id"], logo["token"])
        self.members, self.logos = members, logos
        return web.json_response(members)

    async def logo(self, request):
        logo = self.logos.get(request.match_info["logo_id"])
        if logo is None:
            raise error(web.HTTPNotFound, NOT_FOUND, "no such logo")
        check_capability(request, logo["token"], BAD_CAPABILITY)
        return send_bytes(request, logo["data"], image_type(logo["data"]))


def setup(app, state):
    service = CoBranding(state)
    app["cobranding"] = service
    state.on_reset(service.clear)
    app["registration"].add_record_members(service.record_members)
    app.router.add_put("/admin/cobranding", service.configure)
    app.router.add_get(LOGO_PATH + "{logo_id}", service.logo)
