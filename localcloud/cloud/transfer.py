"""Helpers shared by the services that hand out transfer addresses (files,
avatars, co-branding logos) and by their REST calls.

A transfer address is a capability address: an unguessable token in its
query ("token") is the only authorisation it needs, so the client sends it no
bearer token. Transfer addresses are handed out on the transfer host
(127.0.0.2), which the service catalogue never names; the main host serves
the same paths.
"""

import hmac
import json
import secrets

from aiohttp import web

from . import convstore
from .files import parse_range

REST_SCOPE = "teliq:all"
TOKEN_PARAM = "token"


def error(exc_class, code, message):
    """An HTTP error with the services' body {"errorCode", "message",
    "errors"}, as the conversation service answers."""
    return convstore.error(exc_class, code, message)


def new_token():
    return secrets.token_urlsafe(32)


def transfer_url(state, path, token):
    """The capability address of path on the transfer host."""
    return "%s?%s=%s" % (state.url(path, transfer=True), TOKEN_PARAM, token)


def check_capability(request, expected, code):
    """403 unless the query carries the expected capability token."""
    given = request.query.get(TOKEN_PARAM, "")
    if not given or not hmac.compare_digest(given.encode("utf-8"), expected.encode("utf-8")):
        raise error(web.HTTPForbidden, code, "missing or wrong capability token")


def rest_user(state, request):
    """The caller's user record: 401 without a valid token with the REST
    scope, 403 for a token that names no user (the client's own)."""
    record = state.authenticate(request, REST_SCOPE)
    if record["user"] is None:
        raise error(web.HTTPForbidden, code=1403000, message="a user's token is required")
    return record["user"]


async def read_object(request, code, allow_null=False):
    """The body as a JSON object; 400 with errorCode code otherwise. With
    allow_null an empty body or JSON null gives {}."""
    raw = await request.read()
    if not raw.strip():
        if allow_null:
            return {}
        raise error(web.HTTPBadRequest, code, "a JSON body is required")
    try:
        value = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise error(web.HTTPBadRequest, code, "malformed JSON body")
    if value is None and allow_null:
        return {}
    if not isinstance(value, dict):
        raise error(web.HTTPBadRequest, code, "the body must be a JSON object")
    return value


def is_count(value):
    """A whole JSON number of zero or more."""
    return isinstance(value, int) and not isinstance(value, bool) and value >= 0


def send_bytes(request, data, content_type="application/octet-stream"):
    """The bytes, honouring a single Range (206/416)."""
    headers = {"Accept-Ranges": "bytes", "Content-Type": content_type}
    status = 200
    selected = parse_range(request.headers.get("Range"), len(data))
    if selected is not None:
        start, end = selected
        headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, len(data))
        data = data[start:end + 1]
        status = 206
    return web.Response(status=status, body=bytes(data), headers=headers)
