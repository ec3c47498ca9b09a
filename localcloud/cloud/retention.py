"""The retention service: data-retention policies of organisations.

A policy lives at its retention address (GET answers it); POST
organizations {"retentionUrls": [...]} answers several at once, with
"status" 404 for an address it does not know. Policies are made, and put on
rooms, by the admin call `POST /admin/retention`.
"""

import uuid

from aiohttp import web

from . import admin, convstore
from .conversation import REST_SCOPE, bad, json_forbidden, read_body
from .state import json_error, read_json_object

BASE = "/retention/api/v1"
UNITS = ("DAYS", "MONTHS", "YEARS")


class RetentionService:
    def __init__(self, app, state):
        self.app = app
        self.state = state
        self.policies = {}   # retention address -> policy
        state.on_reset(self.policies.clear)

    def caller(self, request):
        record = self.state.authenticate(request, REST_SCOPE)
        if record["user"] is None:
            raise json_forbidden()
        return record["user"]

    def add(self, days, unit="DAYS", display=None, name=None):
        policy_id = str(uuid.uuid4())
        url = self.state.url(BASE + "/policies/" + policy_id)
        policy = {"retentionUrl": url, "retentionDays": days, "status": 200,
                  "retentionDisplayData": display if display is not None else [days],
                  "retentionPeriodDisplayUnit": unit,
                  "_id": policy_id, "_name": name or "Retention %d days" % days}
        self.policies[url] = policy
        return policy

    def answer(self, url):
        policy = self.policies.get(url)
        if policy is None:
            return {"retentionUrl": url, "status": 404}
        return {k: v for k, v in policy.items() if not k.startswith("_")}

    async def one(self, request):
        self.caller(request)
        policy = self.policies.get(self.state.url(request.path))
        if policy is None:
            raise convstore.error(web.HTTPNotFound, convstore.NOT_FOUND, "no such policy")
        return web.json_response(self.answer(policy["retentionUrl"]))

    async def several(self, request):
        self.caller(request)
        body = await read_body(request)
        urls = body.get("retentionUrls")
        if not isinstance(urls, list) or not all(isinstance(u, str) for u in urls):
            raise bad("retentionUrls must be a list of texts")
        return web.json_response({"items": [self.answer(u) for u in urls]})


def setup(app, state):
    service = RetentionService(app, state)
    app["retention.service"] = service

    async def admin_add(request):
        admin.check(request, state)
        body = await read_json_object(request)
        days, unit = body.get("days"), body.get("unit", "DAYS")
        if not isinstance(days, int) or isinstance(days, bool) or days < 1:
            raise json_error(web.HTTPBadRequest, "days must be a positive whole number")
        if unit not in UNITS:
            raise json_error(web.HTTPBadRequest, "unit must be one of " + ", ".join(UNITS))
        display = body.get("display")
        if display is not None and (not isinstance(display, list) or not all(
                isinstance(d, int) and not isinstance(d, bool) for d in display)):
            raise json_error(web.HTTPBadRequest, "display must be a list of whole numbers")
        rooms = body.get("rooms", [])
        store = convstore.store_of(app)
        if not isinstance(rooms, list) or not all(
                isinstance(r, str) and store.room(r) is not None for r in rooms):
            raise json_error(web.HTTPNotFound, "rooms must list existing rooms")
        policy = service.add(days, unit, display)
        for room_id in rooms:
            store.room(room_id).policies.append({
                "id": policy["_id"], "displayName": policy["_name"],
                "retentionUrl": policy["retentionUrl"], "role": "RETENTION",
                "access": {"read": "ALL", "delete": "NONE"}})
        return web.json_response(service.answer(policy["retentionUrl"]))

    app.router.add_get(BASE + "/policies/{policy_id}", service.one)
    app.router.add_post(BASE + "/organizations", service.several)
    app.router.add_post("/admin/retention", admin_add)
