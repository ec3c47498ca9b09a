"""In-memory state of the stand-in: users, tokens, recorded requests, failure
rules, blobs, and the addresses the service modules add to the catalogue.

Nothing here survives a restart; `reset()` forgets everything a test created
and runs the hooks the service modules registered with `on_reset`.
"""

import hashlib
import hmac
import inspect
import json
import os
import secrets
import time
import uuid

from aiohttp import web


def json_error(exc_class, message, **extra):
    """An aiohttp HTTP exception carrying a small JSON body."""
    body = {"message": message}
    body.update(extra)
    return exc_class(text=json.dumps(body), content_type="application/json")


async def read_json(request, required=True):
    """The request body as JSON; 400 when it is not JSON (or absent when
    required). Returns None for an empty body when not required."""
    raw = await request.read()
    if not raw.strip():
        if required:
            raise json_error(web.HTTPBadRequest, "a JSON body is required")
        return None
    try:
        return json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise json_error(web.HTTPBadRequest, "malformed JSON body")


async def read_json_object(request, required=True):
    """Like read_json, but the body must be a JSON object."""
    value = await read_json(request, required)
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise json_error(web.HTTPBadRequest, "the body must be a JSON object")
    return value


def _digest(token):
    # Tokens are kept only as digests, so a dump of the state shows no
    # usable token.
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


def _hash_password(password, salt=None):
    salt = salt or os.urandom(16)
    digest = hashlib.scrypt(password.encode("utf-8"), salt=salt, n=2**14, r=8, p=1)
    return salt, digest


class CloudState:
    DEFAULT_TOKEN_LIFETIME = 3600
    REFRESH_TOKEN_LIFETIME = 90 * 24 * 3600

    def __init__(self, base_url="", transfer_base_url="", admin_token=None,
                 ca_file="", run_dir=""):
        self.base_url = base_url
        self.transfer_base_url = transfer_base_url
        self.admin_token = admin_token or secrets.token_urlsafe(24)
        self.ca_file = ca_file
        self.run_dir = run_dir
        # Addresses service modules add to the catalogue, by agreed key
        # (see README.md). Configuration, not test state: kept across resets.
        self.services = {}
        # Client settings service modules add for the start-up line.
        self.settings = {}
        # Scope given to tokens when none is asked for; identity.py sets it.
        self.default_scope = ""
        self._reset_hooks = []
        self._clear()

    # -- lifecycle -------------------------------------------------------

    def _clear(self):
        self.users = {}            # id -> user record
        self.tokens = {}           # digest(access token) -> token record
        self.refresh_tokens = {}   # digest(refresh token) -> token record
        self.requests = []         # recorded requests, in arrival order
        self.failures = []         # failure rules, checked in order
        self.next_failure_id = 1
        self.blobs = {}            # name -> bytes

    def on_reset(self, fn):
        """Registers fn() (plain or async) to run on every reset."""
        self._reset_hooks.append(fn)
        return fn

    async def reset(self):
        self._clear()
        for fn in self._reset_hooks:
            result = fn()
            if inspect.isawaitable(result):
                await result

    def url(self, path, transfer=False):
        base = self.transfer_base_url if transfer else self.base_url
        return base + path

    def ws_url(self, path):
        return "wss://" + self.base_url.split("://", 1)[1] + path

    # -- users -----------------------------------------------------------

    def add_user(self, email, name=None, password=None, **extra):
        email = email.strip()
        if self.find_user(email) is not None:
            raise ValueError("a user with this e-mail already exists")
        user = {
            "id": str(uuid.uuid4()),
            "email": email,
            "name": name or email.split("@", 1)[0],
            "org_id": str(uuid.uuid4()),
        }
        user.update(extra)
        if password is not None:
            user["_password"] = _hash_password(password)
        self.users[user["id"]] = user
        return user

    def find_user(self, key):
        """A user by id or by e-mail (case-insensitive), or None."""
        if not isinstance(key, str):
            return None
        if key in self.users:
            return self.users[key]
        lowered = key.strip().lower()
        for user in self.users.values():
            if user["email"].lower() == lowered:
                return user
        return None

    def check_password(self, user, password):
        stored = user.get("_password")
        if stored is None or not isinstance(password, str):
            return False
        salt, digest = stored
        return hmac.compare_digest(_hash_password(password, salt)[1], digest)

    @staticmethod
    def public_user(user):
        return {k: v for k, v in user.items() if not k.startswith("_")}

    # -- tokens ----------------------------------------------------------

    def issue_token(self, user_id, scope=None, expires_in=None, client_id=None,
                    refresh=True, refresh_scope=None, refresh_expires_in=None):
        """Issues an access token (and a refresh token unless refresh is
        False; it carries refresh_scope, by default the token's scope).
        Returns {"access_token", "refresh_token"?, "expires_in", "scope"}.
        user_id is None for a token of the client itself."""
        if refresh_expires_in is None:
            refresh_expires_in = self.REFRESH_TOKEN_LIFETIME
        if expires_in is None:
            expires_in = self.DEFAULT_TOKEN_LIFETIME
        scope = self.default_scope if scope is None else scope
        access = secrets.token_urlsafe(32)
        record = {
            "user_id": user_id,
            "scope": scope,
            "client_id": client_id,
            "expires_at": time.time() + expires_in,
        }
        self.tokens[_digest(access)] = record
        answer = {"access_token": access, "expires_in": int(expires_in),
                  "scope": scope}
        if refresh:
            token = secrets.token_urlsafe(32)
            self.refresh_tokens[_digest(token)] = {
                "user_id": user_id, "scope": scope if refresh_scope is None else refresh_scope,
                "client_id": client_id, "expires_at": time.time() + refresh_expires_in}
            answer["refresh_token"] = token
        return answer

    def lookup_token(self, token):
        """The live access-token record for token, or None."""
        record = self.tokens.get(_digest(token)) if token else None
        if record is None:
            return None
        if record["expires_at"] <= time.time():
            del self.tokens[_digest(token)]
            return None
        return record

    def take_refresh_token(self, token):
        """Removes and returns the refresh-token record (rotation: each
        refresh token is good for one use), or None."""
        if not token:
            return None
        return self.refresh_tokens.pop(_digest(token), None)

    def peek_refresh_token(self, token):
        return self.refresh_tokens.get(_digest(token)) if token else None

    def revoke_token(self, token):
        self.tokens.pop(_digest(token), None)
        self.refresh_tokens.pop(_digest(token), None)

    def authenticate(self, request, scope=None):
        """The caller's token record with its user (record["user"]); raises
        401 with a JSON body when the bearer token is missing, unknown,
        expired, or lacks scope (a space-separated list, all required)."""
        header = request.headers.get("Authorization", "")
        parts = header.split(None, 1)
        if len(parts) != 2 or parts[0].lower() != "bearer":
            raise _unauthorized("missing bearer token")
        record = self.lookup_token(parts[1].strip())
        if record is None:
            raise _unauthorized("invalid or expired token")
        user = self.users.get(record["user_id"])
        if user is None and record["user_id"] is not None:
            raise _unauthorized("invalid or expired token")
        if scope:
            granted = set((record["scope"] or "").split())
            if not set(scope.split()) <= granted:
                raise _unauthorized("token lacks the required scope")
        return dict(record, user=user)


def _unauthorized(message):
    exc = json_error(web.HTTPUnauthorized, message)
    exc.headers["WWW-Authenticate"] = 'Bearer error="invalid_token"'
    return exc
