"""The admin interface under /admin/: reset, users, tokens, recorded
requests, failure rules and blobs. Every call needs the X-Admin-Token header.
"""

import hmac

from aiohttp import web

from .server import record_view
from .state import json_error, read_json_object

REDIRECT_STATUSES = (301, 302, 303, 307, 308)


def check(request, state):
    """401 unless the request carries the admin token."""
    given = request.headers.get("X-Admin-Token", "")
    if not hmac.compare_digest(given.encode("utf-8"), state.admin_token.encode("utf-8")):
        raise json_error(web.HTTPUnauthorized, "missing or wrong X-Admin-Token")


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def parse_rule(body):
    """A failure rule from its JSON form; ValueError on bad input."""
    rule = {}
    if ("path" in body) == ("path_prefix" in body):
        raise ValueError("exactly one of path and path_prefix is required")
    for key in ("path", "path_prefix", "method", "host", "body"):
        if key in body:
            if not isinstance(body[key], str):
                raise ValueError(key + " must be a text")
            rule[key] = body[key]
    for key, low, high in (("times", 0, None), ("status", 100, 599),
                           ("delay_ms", 0, 600000), ("retry_after", 0, None)):
        if key in body:
            value = body[key]
            if not _is_int(value) or value < low or (high is not None and value > high):
                raise ValueError(key + " must be a whole number in range")
            rule[key] = value
    rule.setdefault("times", 1)
    for key in ("drop", "non_json", "unauthorized"):
        if key in body:
            if not isinstance(body[key], bool):
                raise ValueError(key + " must be true or false")
            if body[key]:
                rule[key] = True
    if "json" in body:
        # Any JSON value: the answer of the wrong shape.
        rule["json"] = body["json"]
    if "headers" in body:
        headers = body["headers"]
        if not isinstance(headers, dict) or not all(
                isinstance(k, str) and isinstance(v, str) for k, v in headers.items()):
            raise ValueError("headers must map texts to texts")
        rule["headers"] = headers
    if "redirect" in body:
        redirect = body["redirect"]
        if (not isinstance(redirect, dict)
                or redirect.get("status") not in REDIRECT_STATUSES
                or not isinstance(redirect.get("location"), str)):
            raise ValueError("redirect needs a status (301, 302, 303, 307, 308) "
                             "and a location")
        rule["redirect"] = {"status": redirect["status"],
                            "location": redirect["location"]}
    return rule


def setup(app, state):
    async def reset(request):
        check(request, state)
        await state.reset()
        return web.json_response({})

    async def add_user(request):
        check(request, state)
        body = await read_json_object(request)
        email = body.get("email")
        if not isinstance(email, str) or "@" not in email:
            raise json_error(web.HTTPBadRequest, "email is required")
        extra = {}
        for key in ("name", "password"):
            if key in body:
                if not isinstance(body[key], str):
                    raise json_error(web.HTTPBadRequest, key + " must be a text")
                extra[key] = body[key]
        try:
            user = state.add_user(email, **extra)
        except ValueError as exc:
            raise json_error(web.HTTPConflict, str(exc))
        return web.json_response(state.public_user(user))

    async def add_token(request):
        check(request, state)
        body = await read_json_object(request)
        user = state.find_user(body.get("user"))
        if user is None:
            raise json_error(web.HTTPNotFound, "no such user")
        scope = body.get("scope")
        if scope is not None and not isinstance(scope, str):
            raise json_error(web.HTTPBadRequest, "scope must be a text")
        expires_in = body.get("expires_in")
        refresh_expires_in = body.get("refresh_expires_in")
        for value in (expires_in, refresh_expires_in):
            if value is not None and (not _is_int(value) or value < 0):
                raise json_error(web.HTTPBadRequest, "lifetimes must be whole numbers")
        return web.json_response(state.issue_token(
            user["id"], scope, expires_in, refresh_expires_in=refresh_expires_in))

    async def list_requests(request):
        check(request, state)
        prefix = request.query.get("path_prefix")
        host = request.query.get("host")
        out = []
        for record in state.requests:
            if prefix is not None and not record["path"].startswith(prefix):
                continue
            if host is not None and record["host"] != host:
                continue
            out.append(record_view(record))
        return web.json_response({"requests": out})

    async def clear_requests(request):
        check(request, state)
        state.requests.clear()
        return web.json_response({})

    async def add_failure(request):
        check(request, state)
        body = await read_json_object(request)
        try:
            rule = parse_rule(body)
        except ValueError as exc:
            raise json_error(web.HTTPBadRequest, str(exc))
        rule["id"] = state.next_failure_id
        state.next_failure_id += 1
        state.failures.append(rule)
        return web.json_response({"id": rule["id"]})

    async def clear_failures(request):
        check(request, state)
        state.failures.clear()
        return web.json_response({})

    async def put_blob(request):
        check(request, state)
        state.blobs[request.match_info["name"]] = await request.read()
        return web.json_response({"name": request.match_info["name"],
                                  "size": len(state.blobs[request.match_info["name"]])},
                                 )

    async def get_blob(request):
        check(request, state)
        data = state.blobs.get(request.match_info["name"])
        if data is None:
            raise json_error(web.HTTPNotFound, "no such blob")
        return web.Response(body=data, content_type="application/octet-stream")

    app.router.add_post("/admin/reset", reset)
    app.router.add_post("/admin/users", add_user)
    app.router.add_post("/admin/tokens", add_token)
    app.router.add_get("/admin/requests", list_requests)
    app.router.add_delete("/admin/requests", clear_requests)
    app.router.add_post("/admin/failures", add_failure)
    app.router.add_delete("/admin/failures", clear_failures)
    app.router.add_put("/admin/blobs/{name:.+}", put_blob)
    app.router.add_get("/admin/blobs/{name:.+}", get_blob)
