"""The identity broker: the sign-in page and the OAuth 2 token address.

Sign-in uses the out-of-band form of the authorisation-code grant: the page
that ends a successful sign-in carries the authorisation code (64 letters and
digits) as its title, where the client's sign-in view reads it. The token
address serves the authorisation-code, refresh-token, client-credentials and
scope-reduction grants.

The client identity is a setting: LOCALCLOUD_CLIENT_ID and
LOCALCLOUD_CLIENT_SECRET in the environment, else the pair kept in the run
folder's client.json, else a new random pair written there. It is printed in
the start line's settings.
"""

import base64
import hmac
import html
import json
import os
import secrets
import string
import time
import urllib.parse

from aiohttp import web

AUTHORIZE_PATH = "/zorv/oauth2/v1/authorize"
TOKEN_PATH = "/zorv/oauth2/v1/access_token"
REDIRECT_URI = "urn:ietf:wg:oauth:2.0:oob"
SCOPE_REDUCTION_GRANT = "urn:norvane:oauth:grant-type:scope-reduction"

REFRESH_SCOPE = "mavrelorb:get_conversation Identity:SCIM teliq:kms teliq:all"
CLOUD_APPS_SCOPE = "mavrelorb:get_conversation Identity:SCIM teliq:all"
KMS_SCOPE = "teliq:kms"

CODE_LIFETIME = 600
CODE_ALPHABET = string.ascii_letters + string.digits
CLIENT_FILE = "client.json"


def _new_code():
    return "".join(secrets.choice(CODE_ALPHABET) for _ in range(64))


def load_client(run_dir):
    """(client id, client secret): from the environment, else the run
    folder's client.json, else a new pair of the client's form (the letter C
    and 64 hex digits; 64 hex digits) saved there."""
    client_id = os.environ.get("LOCALCLOUD_CLIENT_ID")
    client_secret = os.environ.get("LOCALCLOUD_CLIENT_SECRET")
    if client_id and client_secret:
        return client_id, client_secret
    path = os.path.join(run_dir, CLIENT_FILE) if run_dir else None
    if path and os.path.exists(path):
        with open(path) as f:
            saved = json.load(f)
        return saved["client_id"], saved["client_secret"]
    client_id = "C" + secrets.token_hex(32)
    client_secret = secrets.token_hex(32)
    if path:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump({"client_id": client_id, "client_secret": client_secret}, f)
    return client_id, client_secret


def _oauth_error(status, error, description, headers=None):
    body = {"error": error, "error_description": description}
    response = web.json_response(body, status=status, headers=headers)
    response.headers["Cache-Control"] = "no-store"
    response.headers["Pragma"] = "no-cache"
    return response


class _Refusal(Exception):
    def __init__(self, status, error, description, headers=None):
        super().__init__(description)
        self.answer = _oauth_error(status, error, description, headers)


def _invalid_grant(description):
    return _Refusal(400, "invalid_grant", description)


def _page(title, body, status=200):
    text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
            "</head><body>%s</body></html>\n" % (html.escape(title), body))
    return web.Response(status=status, text=text, content_type="text/html")


def _scopes(text):
    return set((text or "").split())


class Broker:
    def __init__(self, state, client_id, client_secret):
        self.state = state
        self.client_id = client_id
        self.client_secret = client_secret
        self.codes = {}
        state.on_reset(self.codes.clear)

    # -- client authentication -------------------------------------------

    def _client_matches(self, client_id, client_secret):
        return (hmac.compare_digest(client_id.encode("utf-8"), self.client_id.encode("utf-8"))
                and hmac.compare_digest(client_secret.encode("utf-8"),
                                        self.client_secret.encode("utf-8")))

    def authenticate_client(self, request, form):
        """Checks HTTP Basic credentials (each part form-encoded) or
        client_id and client_secret in the form; raises 401 invalid_client."""
        header = request.headers.get("Authorization", "")
        if header[:6].lower() == "basic ":
            try:
                decoded = base64.b64decode(header[6:].strip(), validate=True).decode("utf-8")
                raw_id, raw_secret = decoded.split(":", 1)
            except (ValueError, UnicodeDecodeError):
                raise self._bad_client()
            client_id = urllib.parse.unquote_plus(raw_id)
            client_secret = urllib.parse.unquote_plus(raw_secret)
        else:
            client_id = form.get("client_id", "")
            client_secret = form.get("client_secret", "")
        if not client_id or not self._client_matches(client_id, client_secret):
            raise self._bad_client()

    @staticmethod
    def _bad_client():
        return _Refusal(401, "invalid_client", "client authentication failed",
                        {"WWW-Authenticate": 'Basic realm="token"'})

    # -- authorisation page ----------------------------------------------

    def _check_authorize(self, params):
        """An error text for a sign-in request the broker refuses, else
        None."""
        if params.get("response_type") != "code":
            return "unsupported response type"
        if not hmac.compare_digest(params.get("client_id", "").encode("utf-8"),
                                   self.client_id.encode("utf-8")):
            return "unknown client"
        if params.get("redirect_uri") != REDIRECT_URI:
            return "unregistered redirect address"
        if not _scopes(params.get("scope")) <= _scopes(REFRESH_SCOPE):
            return "invalid scope"
        return None

    def _code_page(self, user, scope):
        code = _new_code()
        self.codes[code] = {"user_id": user["id"], "scope": scope,
                            "expires_at": time.time() + CODE_LIFETIME}
        return _page(code, "<p>Signed in. You may close this window.</p>")

    def _form_page(self, params, message=""):
        hidden = "".join(
            '<input type="hidden" name="%s" value="%s">' % (html.escape(k), html.escape(v))
            for k, v in params.items() if k not in ("password",))
        error = '<p class="error">%s</p>' % html.escape(message) if message else ""
        body = ('<form method="post" action="%s">%s%s'
                '<label>Password <input type="password" name="password"></label>'
                '<button type="submit">Sign in</button></form>'
                % (AUTHORIZE_PATH, error, hidden))
        return _page("Sign in", body)

    async def authorize_get(self, request):
        params = dict(request.query)
        if not params:
            # The bare address is the broker's front page (reachability
            # checks ask for it).
            return _page("Sign in", "<p>Sign in from the client.</p>")
        problem = self._check_authorize(params)
        if problem:
            return _page("Sign-in error", "<p>%s</p>" % html.escape(problem), status=400)
        user = self.state.find_user(params.get("email", ""))
        # A user made without a password signs in at once; tests of the
        # client read the code without filling a form.
        if user is not None and "_password" not in user:
            return self._code_page(user, params.get("scope", ""))
        return self._form_page(params)

    async def authorize_post(self, request):
        try:
            form = {k: v for k, v in (await request.post()).items() if isinstance(v, str)}
        except (ValueError, UnicodeDecodeError):
            return _page("Sign-in error", "<p>malformed form</p>", status=400)
        problem = self._check_authorize(form)
        if problem:
            return _page("Sign-in error", "<p>%s</p>" % html.escape(problem), status=400)
        user = self.state.find_user(form.get("email", ""))
        if user is None or not (
                "_password" not in user
                or self.state.check_password(user, form.get("password"))):
            return self._form_page(form, "Wrong e-mail address or password.")
        return self._code_page(user, form.get("scope", ""))

    # -- token address ---------------------------------------------------

    def _answer(self, token):
        answer = dict(token, token_type="Bearer")
        response = web.json_response(answer)
        response.headers["Cache-Control"] = "no-store"
        response.headers["Pragma"] = "no-cache"
        return response

    def _grant_code(self, form):
        code = self.codes.pop(form.get("code", ""), None)
        if code is None or code["expires_at"] <= time.time():
            raise _invalid_grant("the authorization code is invalid or has expired")
        if form.get("redirect_uri") != REDIRECT_URI:
            raise _invalid_grant("redirect_uri does not match the authorization request")
        if self.state.users.get(code["user_id"]) is None:
            raise _invalid_grant("the authorization code is invalid or has expired")
        scope = self._narrow(code["scope"] or REFRESH_SCOPE, form.get("scope"))
        return self.state.issue_token(code["user_id"], scope, client_id=self.client_id)

    def _grant_refresh(self, form):
        token = form.get("refresh_token", "")
        record = self.state.peek_refresh_token(token)
        if record is None:
            raise _invalid_grant("the refresh token is invalid")
        if record.get("expires_at") is not None and record["expires_at"] <= time.time():
            raise _invalid_grant("the refresh token has expired")
        if record["user_id"] is not None and self.state.users.get(record["user_id"]) is None:
            raise _invalid_grant("the refresh token is invalid")
        scope = self._narrow(record["scope"], form.get("scope"))
        # Each refresh hands out a new refresh token (rotation). The one used
        # stays good until it expires: the client keeps only the refresh
        # tokens of its sign-in for its next start.
        return self.state.issue_token(record["user_id"], scope, client_id=self.client_id,
                                      refresh_scope=record["scope"])

    def _grant_client_credentials(self, form):
        scope = self._narrow(CLOUD_APPS_SCOPE, form.get("scope"))
        return self.state.issue_token(None, scope, client_id=self.client_id, refresh=False)

    def _grant_scope_reduction(self, form):
        record = self.state.lookup_token(form.get("token", ""))
        if record is None:
            raise _invalid_grant("the token is invalid or has expired")
        if record["user_id"] is None:
            raise _invalid_grant("the token has no user")
        scope = self._narrow(record["scope"], form.get("scope"))
        return self.state.issue_token(record["user_id"], scope, client_id=self.client_id)

    @staticmethod
    def _narrow(granted, asked):
        """The scope asked for, which must lie within the one granted; the
        granted one when none is asked for."""
        if not asked:
            return granted
        missing = _scopes(asked) - _scopes(granted)
        if missing:
            raise _Refusal(400, "invalid_scope",
                           "requested scope exceeds the granted scope: "
                           + " ".join(sorted(missing)))
        return " ".join(asked.split())

    async def token(self, request):
        if request.content_type != "application/x-www-form-urlencoded":
            return _oauth_error(400, "invalid_request",
                                "the body must be application/x-www-form-urlencoded")
        try:
            posted = await request.post()
        except (ValueError, UnicodeDecodeError):
            return _oauth_error(400, "invalid_request", "malformed form body")
        form = {k: v for k, v in posted.items() if isinstance(v, str)}
        grant = form.get("grant_type", "")
        grants = {
            "authorization_code": self._grant_code,
            "refresh_token": self._grant_refresh,
            "client_credentials": self._grant_client_credentials,
            SCOPE_REDUCTION_GRANT: self._grant_scope_reduction,
        }
        try:
            self.authenticate_client(request, form)
            if not grant:
                raise _Refusal(400, "invalid_request", "grant_type is required")
            if grant not in grants:
                raise _Refusal(400, "unsupported_grant_type", "unsupported grant type")
            return self._answer(grants[grant](form))
        except _Refusal as refusal:
            return refusal.answer


def setup(app, state):
    client_id, client_secret = load_client(state.run_dir)
    broker = Broker(state, client_id, client_secret)
    app["identity"] = broker
    # Tokens from /admin/tokens are general tokens, as sign-in gives.
    state.default_scope = REFRESH_SCOPE
    state.settings.update({
        "authUrl": state.url(AUTHORIZE_PATH + "?quarnKeepMeSignedInOption=1"),
        "tokenUrl": state.url(TOKEN_PATH + "?self_contained_token=true"),
        "tokenUrlForClientCredentials": state.url(TOKEN_PATH),
        "clientId": client_id,
        "clientSecret": client_secret,
    })
    app.router.add_get(AUTHORIZE_PATH, broker.authorize_get)
    app.router.add_post(AUTHORIZE_PATH, broker.authorize_post)
    app.router.add_post(TOKEN_PATH, broker.token)
