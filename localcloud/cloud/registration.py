"""Region lookup, device registration and re-registration (with the service
catalogue, the host catalogue and the feature toggles), the feature service's
user settings, service pings, the public status page and the account
activation lookup.

Every service of the catalogue points at this server. Paths are the services'
own, except where two services on different hosts share a path or a path
would fall under /admin/ or /files/: those get a path of their own (SERVICES
below).
"""

import copy
import uuid

from aiohttp import web

from . import admin
from .identity import AUTHORIZE_PATH
from .state import json_error, read_json, read_json_object

GOLTRY_BASE = "/goltry/api/v1"
REGION_PATH = "/v1/region"
STATUS_PATH = "/index.json"
INCIDENTS_PATH = "/incidents"
REST_SCOPE = "teliq:all"
# The client replaces this link with its own built-in address.
DEVICE_MANAGEMENT_PATH = "/dexor/api/v1"

COUNTRY_CODE = "US"
REGION_CODE = "US-EAST"

# Keys other modules register their addresses under in state.services
# (README.md), and the catalogue service each one is.
EVENT_CHANNEL_KEY = "eventchannel"
KMS_KEY = "kms"

# (device-record key in "services", service-link name in "serviceLinks",
#  catalogue name for pings, path on this server, state.services key).
SERVICES = [
    ("userAppsServiceUrl", "userApps", "AppsService", "/user/api/v1/apps", None),
    ("conversationServiceUrl", "conversation", "conversation", "/conversation/api/v1/", None),
    ("encryptionServiceUrl", "encryption", "encryption", "/encryption/api/v1", KMS_KEY),
    ("avatarServiceUrl", "avatar", "avatar", "/avatar/api/v1/", None),
    # The service's own path is /admin/api/v1, which here is the admin
    # interface's.
    ("fennoxServiceUrl", "fennox", "fennox", "/fennox/admin/api/v1", None),
    ("calendarServiceUrl", "calendar", "calendar", "/calendar/api/v1", None),
    # /files/ holds the transfer blobs.
    ("filesServiceUrl", "files", "files", "/attachments/v1", None),
    ("identityLookupServiceUrl", "identityLookup", "identityLookup", "/conversation/api/v1", None),
    ("miroltServiceUrl", "mirolt", "mirolt", "/mirolt/v1", None),
    ("stravenServiceUrl", "straven", "straven", "/straven/api/v1", None),
    ("vantorServiceUrl", "vantor", "vantor", "/vantor/api/v1", None),
    ("metricsServiceUrl", "metrics", "metrics", "/metrics/api/v1", None),
    ("proximityServiceUrl", "proximity", "proximity", "/vantor/api/v1", None),
    ("corrumServiceUrl", "corrum", "corrum", "/corrum/api/v1", None),
    ("roomServiceUrl", "room", "room", "/tessil/api/v1", None),
    ("brenlowFilesServiceUrl", None, "brenlowFiles", "/attachments/v1", None),
    ("istrelServiceUrl", "istrel", "istrel", "/istrel/api/v1", None),
    ("swupgradeServiceUrl", "swupgrade", "swupgrade", "/client-upgrade/api/v1", None),
    ("goltryServiceUrl", "goltry", "goltry", GOLTRY_BASE + "/devices", None),
    ("nabrelServiceUrl", "nabrel", "nabrel", "/nabrel/api/v1/", None),
    ("yarrikDiscoveryServiceUrl", "yarrikDiscovery", "yarrikDiscovery",
     "/yarrik/api/discovery/v1/clusters", None),
    ("oltrinServiceUrl", "oltrin", "oltrin", "/oltrin/api/v1/", None),
    ("boardServiceUrl", "board", "board", "/board/api/v1/", None),
    ("tessilServiceUrl", "tessil", "tessil", "/tessil/api/v1", None),
    ("featureServiceUrl", "feature", "feature", GOLTRY_BASE, None),
    ("voicemailServiceUrl", "voicemail", "Voicemail", "/voicemail/api/v1/", None),
    ("pravelServiceUrl", "pravel", "pravel", "/pravel/api/v1/", None),
    ("aclServiceUrl", "acl-read", "acl", "/acl/api/v1/", None),
    (None, "acl-write", "acl", "/acl/api/v1/", None),
    ("retentionServiceUrl", "retention", "retention", "/retention/api/v1/", None),
    (None, "deviceManagement", "deviceManagement", DEVICE_MANAGEMENT_PATH, None),
]

# The seven components of the status page the client knows (its component
# identifiers are settings; these are the stand-in's).
STATUS_COMPONENTS = [
    ("lcomponent01", "Messaging"),
    ("lcomponent02", "Calling"),
    ("lcomponent03", "Meetings"),
    ("lcomponent04", "Web Portal"),
    ("lcomponent05", "Content Sharing"),
    ("lcomponent06", "Developer API"),
    ("lcomponent07", "Identity"),
]

TOGGLE_KINDS = {"user": "user", "developer": "developer"}
FEATURE_CATEGORIES = ("user", "developer", "entitlement")


def service_url(state, path, key):
    if key and state.services.get(key):
        return state.services[key]
    return state.url(path)


def catalogue(state):
    """({device-record key: address}, {service-link name: address})."""
    services, links = {}, {}
    for record_key, link_name, _, path, key in SERVICES:
        address = service_url(state, path, key)
        if record_key:
            services[record_key] = address
        if link_name:
            links[link_name] = address
    known = {key for *_, key in SERVICES if key} | {EVENT_CHANNEL_KEY}
    # Addresses other modules added under keys of their own join the
    # catalogue under that key.
    for key, address in state.services.items():
        if key not in known:
            services.setdefault(key, address)
            links.setdefault(key, address)
    return services, links


def event_channel_url(state):
    return state.services.get(EVENT_CHANNEL_KEY) or state.ws_url("/v1")


class Registry:
    def __init__(self, state):
        self.state = state
        self.devices = {}    # device id -> {"user_id", "record"}
        self.toggles = {}    # user id -> {category: {key: toggle}}
        # Toggles every user has unless the user's own say otherwise, set by
        # the admin (POST /admin/features without a user).
        self.default_toggles = {}   # category -> {key: toggle}
        # Functions of a user giving members other modules add to the device
        # record (add_record_members).
        self.record_members = []
        state.on_reset(self.devices.clear)
        state.on_reset(self.toggles.clear)
        state.on_reset(self.default_toggles.clear)

    def add_record_members(self, fn):
        """fn(user) -> dict of members for the user's device record, taken at
        every registration and re-registration; a member given as None is
        left out (also when the client sent it back)."""
        self.record_members.append(fn)
        return fn

    # -- helpers ---------------------------------------------------------

    def _user(self, request):
        """The caller's user; 401 without a valid token, 403 for a token
        that names no user (the client's own)."""
        record = self.state.authenticate(request, REST_SCOPE)
        if record["user"] is None:
            raise json_error(web.HTTPForbidden, "a user's token is required")
        return record["user"]

    def _features(self, user_id):
        stored = self.toggles.get(user_id, {})
        return {category: [dict(t) for t in dict(self.default_toggles.get(category, {}),
                                                 **stored.get(category, {})).values()]
                for category in FEATURE_CATEGORIES}

    async def admin_features(self, request):
        """Sets one toggle {"key", "val", "category"?: "developer"} of a
        user ("user") or of everyone (no "user"); "val": null removes it."""
        admin.check(request, self.state)
        body = await read_json_object(request)
        category = body.get("category", "developer")
        key, val = body.get("key"), body.get("val")
        if category not in FEATURE_CATEGORIES or not isinstance(key, str) or not key \
                or not (val is None or isinstance(val, str)):
            raise json_error(web.HTTPBadRequest,
                             "a toggle needs a text key, a text val (or null) and a category")
        if "user" in body:
            user = self.state.find_user(body["user"]) if isinstance(body["user"], str) \
                else None
            if user is None:
                raise json_error(web.HTTPNotFound, "unknown user")
            stored = self.toggles.setdefault(user["id"], {}).setdefault(category, {})
        else:
            user = None
            stored = self.default_toggles.setdefault(category, {})
        if val is None:
            stored.pop(key, None)
        else:
            stored[key] = self._toggle({"key": key, "val": val}, category)
        features = self._features(user["id"] if user else None)
        return web.json_response(features)

    def _device_record(self, device_id, user, body):
        services, links = catalogue(self.state)
        host = self.state.base_url.split("://", 1)[1].rsplit(":", 1)[0]
        record = {k: v for k, v in body.items()
                  if k not in ("url", "webSocketUrl", "userId", "services",
                               "serviceHostMap", "features", "id")}
        for fn in self.record_members:
            for key, value in fn(user).items():
                if value is None:
                    record.pop(key, None)
                else:
                    record[key] = value
        record.update({
            "id": device_id,
            "url": self.state.url(GOLTRY_BASE + "/devices/" + device_id),
            "webSocketUrl": event_channel_url(self.state),
            "userId": user["id"],
            "services": services,
            "serviceHostMap": {
                "serviceLinks": links,
                "hostCatalog": {host: [{"host": host, "priority": 5, "ttl": 300}]},
            },
        })
        return record

    def _answer(self, device_id, user):
        record = copy.deepcopy(self.devices[device_id]["record"])
        record["features"] = self._features(user["id"])
        return web.json_response(record)

    # -- region and devices ----------------------------------------------

    async def region(self, request):
        return web.json_response({"countryCode": COUNTRY_CODE, "regionCode": REGION_CODE})

    async def register(self, request):
        user = self._user(request)
        body = await read_json_object(request)
        device_id = str(uuid.uuid4())
        self.devices[device_id] = {"user_id": user["id"],
                                   "record": self._device_record(device_id, user, body)}
        return self._answer(device_id, user)

    def _own_device(self, request, user):
        device_id = request.match_info["device_id"]
        device = self.devices.get(device_id)
        # Someone else's device is as unknown as a missing one.
        if device is None or device["user_id"] != user["id"]:
            raise json_error(web.HTTPNotFound, "no such device")
        return device_id

    async def reregister(self, request):
        user = self._user(request)
        body = await read_json_object(request)
        device_id = self._own_device(request, user)
        self.devices[device_id]["record"] = self._device_record(device_id, user, body)
        return self._answer(device_id, user)

    # -- feature toggles -------------------------------------------------

    def _toggle_owner(self, request):
        user = self._user(request)
        if request.match_info["user_id"] != user["id"]:
            raise json_error(web.HTTPForbidden, "toggles of another user")
        return self.toggles.setdefault(user["id"], {})

    @staticmethod
    def _toggle(value, kind):
        if (not isinstance(value, dict) or not isinstance(value.get("key"), str)
                or not value["key"] or not isinstance(value.get("val"), str)):
            raise json_error(web.HTTPBadRequest, "a toggle needs a text key and a text val")
        toggle = dict(value)
        toggle.setdefault("type", "DEV" if kind == "developer" else "USER")
        toggle.setdefault("mutable", True)
        return toggle

    async def get_toggle(self, request):
        stored = self._toggle_owner(request).get("user", {})
        toggle = stored.get(request.match_info["key"])
        if toggle is None:
            raise json_error(web.HTTPNotFound, "no such toggle")
        return web.json_response(toggle)

    async def save_toggle(self, request):
        stored = self._toggle_owner(request)
        kind = request.match_info["kind"]
        toggle = self._toggle(await read_json(request), kind)
        stored.setdefault(kind, {})[toggle["key"]] = toggle
        return web.json_response(toggle)

    async def save_toggles(self, request):
        stored = self._toggle_owner(request)
        body = await read_json(request)
        if not isinstance(body, list):
            raise json_error(web.HTTPBadRequest, "the body must be an array of toggles")
        toggles = [self._toggle(value, "user") for value in body]
        for toggle in toggles:
            stored.setdefault("user", {})[toggle["key"]] = toggle
        return web.json_response(toggles)

    async def delete_toggle(self, request):
        stored = self._toggle_owner(request).get("user", {})
        toggle = stored.pop(request.match_info["key"], None)
        if toggle is None:
            raise json_error(web.HTTPNotFound, "no such toggle")
        return web.json_response(toggle)

    # -- account activation ----------------------------------------------

    async def activations(self, request):
        # Asked before sign-in, with the client's own token.
        self.state.authenticate(request)
        body = await read_json_object(request)
        email = body.get("email")
        if not isinstance(email, str) or "@" not in email:
            raise json_error(web.HTTPBadRequest, "email is required")
        user = self.state.find_user(email)
        answer = {"dirSync": False, "verificationEmailTriggered": False,
                  "userCreated": False, "hasPassword": False, "sso": False}
        if user is None:
            # A new address: the account is made and a verification e-mail
            # "sent"; the next lookup finds the account.
            self.state.add_user(email)
            answer.update(userCreated=True, verificationEmailTriggered=True)
        elif "_password" in user:
            answer["hasPassword"] = True
        else:
            # Users without a password sign in on the broker's page without
            # typing one, as with single sign-on.
            answer["sso"] = True
        return web.json_response(answer)

    # -- status page and pings -------------------------------------------

    async def status_page(self, request):
        return web.json_response({
            "page": {"name": "localcloud"},
            "status": {"indicator": "none", "description": "All Systems Operational"},
            "components": [{"id": cid, "name": name, "description": name,
                            "status": "operational"} for cid, name in STATUS_COMPONENTS],
            "incidents": [],
        })


def _ping_handler(name):
    async def ping(request):
        return web.json_response({"serviceName": name, "message": "Healthy"})
    return ping


def setup(app, state):
    registry = Registry(state)
    app["registration"] = registry
    services, _ = catalogue(state)
    state.settings.update({
        "goltryUrl": state.url(GOLTRY_BASE),
        "regionUrl": state.url(REGION_PATH),
        "statusUri": state.url(STATUS_PATH),
        "incidentsUrl": state.url(INCIDENTS_PATH),
        "authBrokerUrl": state.url(AUTHORIZE_PATH),
        "fileDownloadUrl": state.url("/"),
        "statusComponentIds": [cid for cid, _ in STATUS_COMPONENTS],
        # Built-in service addresses of this server, by device-record key.
        "serviceUrls": services,
    })

    router = app.router
    router.add_get(REGION_PATH, registry.region)
    router.add_post(GOLTRY_BASE + "/devices", registry.register)
    device = GOLTRY_BASE + "/devices/{device_id}"
    router.add_put(device, registry.reregister)

    features = GOLTRY_BASE + "/features/users/{user_id}"
    router.add_get(features + "/user/{key:.+}", registry.get_toggle)
    router.add_delete(features + "/user/{key:.+}", registry.delete_toggle)
    router.add_post(features + "/toggles", registry.save_toggles)
    router.add_post(features + "/{kind:user|developer}", registry.save_toggle)

    router.add_post("/fennox/admin/api/v1/users/activations", registry.activations)
    router.add_post("/admin/features", registry.admin_features)
    router.add_get(STATUS_PATH, registry.status_page)

    # Each service answers its ping, at its own address followed by "ping".
    pinged = set()
    for _, _, name, path, _ in SERVICES:
        ping_path = path.rstrip("/") + "/ping"
        if ping_path not in pinged:
            pinged.add(ping_path)
            router.add_get(ping_path, _ping_handler(name))
