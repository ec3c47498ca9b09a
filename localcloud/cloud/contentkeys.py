"""Content keys of the key service for the services that keep texts encrypted
(meetings, notes), and the small request readers those services share.

Texts are sealed as a peer client seals them: a compact JWE "dir"/"A256GCM"
under a key the stand-in's key service holds, bound to a resource of its own
with the people (or resources) that may read it. Nothing here logs a key or
a text.
"""

import base64
import json
import os
import uuid

from aiohttp import web
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from . import convstore, kms, transfer

_HEADER = base64.urlsafe_b64encode(
    json.dumps({"alg": "dir", "enc": "A256GCM"}, separators=(",", ":")).encode()
).rstrip(b"=")


def new_key(app, owner_id, readers=()):
    """A fresh key owned by owner_id, bound to a new resource on which the
    owner and readers (user ids or resource URIs) are authorised. (key URI,
    raw 32-byte key)."""
    service = kms.service_of(app)
    raw = os.urandom(32)
    key_uri = kms.KEY_PREFIX + str(uuid.uuid4())
    resource_uri = kms.RESOURCE_PREFIX + str(uuid.uuid4())
    service.keys[key_uri] = {"uri": key_uri, "owner": owner_id, "resource": resource_uri,
                             "createDate": kms.now_iso(),
                             "jwk": {"kty": "oct", "k": kms.b64url(raw)}}
    ids = dict.fromkeys(i for i in [owner_id, *readers] if i)
    service.resources[resource_uri] = {"uri": resource_uri, "keys": [key_uri],
                                       "auths": {str(uuid.uuid4()): i for i in ids}}
    return key_uri, raw


def seal(raw, text):
    """The compact JWE of text under the raw key."""
    iv = os.urandom(12)
    sealed = AESGCM(raw).encrypt(iv, text.encode("utf-8"), _HEADER)
    return "%s..%s.%s.%s" % (_HEADER.decode("ascii"), kms.b64url(iv),
                             kms.b64url(sealed[:-16]), kms.b64url(sealed[-16:]))


def key_status(app, user_id, key_uri):
    """None when the user may read the key at the key service, else the
    HTTP status a service answers: 404 for an unknown key, 403 otherwise."""
    service = kms.service_of(app)
    key = service.keys.get(key_uri) if isinstance(key_uri, str) else None
    if key is None:
        return 404
    return None if service.may_read(user_id, key) else 403


def error(exc_class, code, message):
    return convstore.error(exc_class, code, message)


def rest_user(state, request):
    return transfer.rest_user(state, request)


def query_count(request, name, code, default=None, low=0, high=None):
    """A whole number of the query; 400 with code when it is not one or out
    of range, default when absent."""
    text = request.query.get(name)
    if text is None or text == "":
        if default is None:
            raise error(web.HTTPBadRequest, code, "%s is required" % name)
        return default
    if not text.isdigit():
        raise error(web.HTTPBadRequest, code, "%s must be a whole number" % name)
    value = int(text)
    if value < low or (high is not None and value > high):
        raise error(web.HTTPBadRequest, code, "%s is out of range" % name)
    return value


def is_uuid(text):
    try:
        return isinstance(text, str) and str(uuid.UUID(text)) == text.lower()
    except ValueError:
        return False
