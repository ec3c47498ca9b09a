"""The key-management service (KMS) and its REST front on the encryption
service.

REST, under the address registered as state.services["kms"]:
- GET  kms/<user id>: {"kmsCluster", "rsaPublicKey"}, the service's RSA
  public key as JWK text with its "kid" (only for the caller's own id).
- POST kms/messages {"destination", "kmsMessages": [compact JWE, ...]}:
  takes a batch of encrypted key-service requests. The HTTP answer carries no
  key-service response; the responses go, in request order, to the caller's
  event-channel connections as one event
  {"data": {"eventType": "encryption.kms_message",
            "encryption": {"kmsMessages": [...]}}}.

Message protection, as the client's JOSE library (cjose) speaks it:
- The ephemeral-key request ("create" on <cluster>/ecdhe with the client's EC
  P-256 public key under "jwk") comes as a JWE "RSA-OAEP"/"A256GCM" to the
  service's RSA key. The service makes its own P-256 key pair, derives the
  shared key like cjose_jwk_derive_ecdh_ephemeral_key with no salt (HKDF-SHA256
  of the ECDH secret, empty salt and info, 32 bytes), and answers with a JWS
  RS256 whose payload holds "key": {"uri", "jwk": its EC public key}.
- Every other request comes as a JWE "dir"/"A256GCM" under that shared key
  (the JWE names no key; the service tries the caller's keys) and is answered
  the same way.

A request carries "client": {"clientId", "credential": {"userId", "bearer"}};
the bearer must be a live token with the key-service scope belonging to that
user, who must be the caller. A user reads only the keys they own while
unbound and the keys of resources they are authorised on, directly or
through another resource authorised on them (else status 403);
unknown keys and resources give 404. Requests another service carries
("kmsMessage" in its own body) go through `process_carried`.

Nothing here logs a key, a token or a decrypted message.
"""

import base64
import json
import logging
import secrets
import time
import uuid

from aiohttp import web
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from jwcrypto import jwe, jwk, jws
from jwcrypto.common import JWException, json_encode

from . import admin, eventchannel
from .state import json_error, read_json_object

log = logging.getLogger("localcloud.kms")

BASE = "/encryption/api/v1"
# Key of the encryption service's address in state.services (README.md).
SERVICE_KEY = "kms"
KMS_SCOPE = "teliq:kms"
CLUSTER = "kms://localcloud"
ECDHE_URI = CLUSTER + "/ecdhe"
KEY_PREFIX = CLUSTER + "/keys/"
RESOURCE_PREFIX = CLUSTER + "/resources/"
AUTH_QUERY = "/authorizations?authId="
EVENT_TYPE = "encryption.kms_message"
# Ephemeral keys kept per user (one per client that negotiated lately).
EPHEMERAL_KEYS_PER_USER = 8
MAX_KEYS_PER_REQUEST = 100
METHODS = ("create", "retrieve", "update", "delete")


class BadMessage(ValueError):
    """A key-service message that cannot be read at all (HTTP 400)."""


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def now_iso():
    t = time.time()
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % (int(t * 1000) % 1000)


def derive_ephemeral_key(private_key, peer_public_key):
    """The shared key of an ECDH exchange, as cjose derives it when no salt
    is given: HKDF-SHA256 over the ECDH secret, empty salt and info, 32
    bytes."""
    secret = private_key.exchange(ec.ECDH(), peer_public_key)
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=b"").derive(secret)


def jwe_header(text):
    """The protected header of a compact JWE; BadMessage when the text is
    not one."""
    if not isinstance(text, str):
        raise BadMessage("a kmsMessage must be a text")
    parts = text.split(".")
    if len(parts) != 5:
        raise BadMessage("a kmsMessage must be a compact JWE")
    try:
        header = json.loads(b64url_decode(parts[0]))
    except (ValueError, TypeError):
        raise BadMessage("unreadable JWE header")
    if not isinstance(header, dict):
        raise BadMessage("unreadable JWE header")
    return header


def jwe_decrypt(text, key, alg):
    token = jwe.JWE(algs=[alg, "A256GCM"])
    token.deserialize(text, key=key)
    return token.payload


def jwe_encrypt(payload, key):
    token = jwe.JWE(payload.encode("utf-8"),
                    protected=json_encode({"alg": "dir", "enc": "A256GCM"}))
    token.add_recipient(key)
    return token.serialize(compact=True)


class KeyService:
    def __init__(self, state):
        self.state = state
        # The service's identity: made at start, kept across resets.
        self.kid = str(uuid.uuid4())
        self.rsa = jwk.JWK.generate(kty="RSA", size=2048, kid=self.kid)
        self.clear()

    def clear(self):
        self.ephemeral = {}   # user id -> [(uri, oct JWK)], newest first
        self.keys = {}        # key uri -> key record
        self.resources = {}   # resource uri -> {"uri", "keys", "auths": {id: user id}}

    def public_key_text(self):
        return self.rsa.export_public()

    # -- message protection -------------------------------------------------

    def open_message(self, user_id, text):
        """(request object, how to answer it): decrypts one kmsMessage of the
        user; BadMessage when it cannot be read."""
        header = jwe_header(text)
        alg = header.get("alg")
        if "zip" in header:
            # The client never compresses; refusing it keeps inflation bombs out.
            raise BadMessage("compressed messages are not taken")
        if alg == "RSA-OAEP":
            if header.get("kid") != self.kid:
                raise BadMessage("the message names an unknown key")
            try:
                plain = jwe_decrypt(text, self.rsa, "RSA-OAEP")
            except (JWException, ValueError, TypeError):
                raise BadMessage("the message does not decrypt")
            reply = ("signed", None)
        elif alg == "dir":
            plain = None
            for uri, key in self.ephemeral.get(user_id, []):
                try:
                    plain = jwe_decrypt(text, key, "dir")
                except (JWException, ValueError, TypeError):
                    continue
                reply = ("encrypted", key)
                break
            if plain is None:
                raise BadMessage("the message does not decrypt under a negotiated key")
        else:
            raise BadMessage("unsupported JWE algorithm")
        try:
            request = json.loads(plain.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise BadMessage("the message is not JSON")
        if not isinstance(request, dict) or not isinstance(request.get("requestId"), str):
            raise BadMessage("the message has no requestId")
        return request, reply

    def seal(self, response, reply):
        kind, key = reply
        payload = json.dumps(response, separators=(",", ":"))
        if kind == "encrypted":
            return jwe_encrypt(payload, key)
        token = jws.JWS(payload.encode("utf-8"))
        token.add_signature(self.rsa, alg="RS256",
                            protected=json_encode({"alg": "RS256", "kid": self.kid}))
        return token.serialize(compact=True)

    # -- requests -----------------------------------------------------------

    def check_client(self, user_id, request):
        """None when the request's credential is good for the user, else the
        status to answer with."""
        client = request.get("client")
        credential = client.get("credential") if isinstance(client, dict) else None
        if (not isinstance(credential, dict) or not isinstance(client.get("clientId"), str)
                or not isinstance(credential.get("userId"), str)
                or not isinstance(credential.get("bearer"), str)):
            return 400
        record = self.state.lookup_token(credential["bearer"])
        if record is None or KMS_SCOPE not in (record.get("scope") or "").split():
            return 401
        if record["user_id"] != credential["userId"] or credential["userId"] != user_id:
            return 403
        return None

    def handle(self, user_id, request, signed):
        """(status, fields) of the answer to one request of the user."""
        status = self.check_client(user_id, request)
        if status is not None:
            return status, {}
        method, uri = request.get("method"), request.get("uri")
        if method not in METHODS or not isinstance(uri, str):
            return 400, {}
        if signed != (uri == ECDHE_URI):
            # The ephemeral-key request travels under the RSA key, and only it.
            return 400, {}
        if uri == ECDHE_URI:
            return self.negotiate(user_id, method, request) if method == "create" else (400, {})
        if uri == "/ping":
            return (200, {}) if method == "update" else (400, {})
        if uri == "/keys":
            return self.create_keys(user_id, request) if method == "create" else (400, {})
        if uri == "/resources":
            return self.create_resource(user_id, request) if method == "create" else (400, {})
        if uri == "/authorizations":
            return self.authorise(user_id, request) if method == "create" else (400, {})
        if AUTH_QUERY in uri:
            return self.unauthorise(user_id, uri) if method == "delete" else (400, {})
        if uri.startswith(KEY_PREFIX):
            if method == "retrieve":
                return self.retrieve(user_id, uri)
            if method == "update":
                return self.bind(user_id, uri, request)
            return 400, {}
        return 404, {}

    def negotiate(self, user_id, method, request):
        try:
            client_key = jwk.JWK(**request.get("jwk"))
        except (JWException, TypeError, ValueError):
            return 400, {}
        if (client_key.get("kty") != "EC" or client_key.get("crv") != "P-256"
                or client_key.has_private):
            return 400, {}
        own = ec.generate_private_key(ec.SECP256R1())
        shared = derive_ephemeral_key(own, client_key.get_op_key("wrapKey"))
        uri = "%s/%s" % (ECDHE_URI, uuid.uuid4())
        key = jwk.JWK(kty="oct", k=b64url(shared), kid=uri)
        keys = self.ephemeral.setdefault(user_id, [])
        keys.insert(0, (uri, key))
        del keys[EPHEMERAL_KEYS_PER_USER:]
        public = json.loads(jwk.JWK.from_pyca(own.public_key()).export_public())
        return 201, {"key": {"uri": uri, "jwk": public}}

    def key_record(self, key):
        record = {"uri": key["uri"], "jwk": key["jwk"], "createDate": key["createDate"]}
        if key["resource"] is not None:
            record["resourceUri"] = key["resource"]
        return record

    def create_keys(self, user_id, request):
        count = request.get("count")
        if (not isinstance(count, int) or isinstance(count, bool)
                or not 1 <= count <= MAX_KEYS_PER_REQUEST):
            return 400, {}
        made = []
        for _ in range(count):
            uri = KEY_PREFIX + str(uuid.uuid4())
            key = {"uri": uri, "owner": user_id, "resource": None, "createDate": now_iso(),
                   "jwk": {"kty": "oct", "k": b64url(secrets.token_bytes(32))}}
            self.keys[uri] = key
            made.append(self.key_record(key))
        return 201, {"keys": made}

    def authorised(self, user_id, resource, through=True):
        """Whether the user is authorised on the resource, directly or through
        a resource authorised on it (a note's resource lists its room's, so
        the room's members read the note)."""
        ids = resource["auths"].values()
        if user_id in ids:
            return True
        return through and any(
            self.authorised(user_id, self.resources[i], through=False)
            for i in ids if i in self.resources)

    def may_read(self, user_id, key):
        if key["resource"] is None:
            return key["owner"] == user_id
        return self.authorised(user_id, self.resources[key["resource"]])

    def retrieve(self, user_id, uri):
        key = self.keys.get(uri)
        if key is None:
            return 404, {}
        if not self.may_read(user_id, key):
            return 403, {}
        return 200, {"key": self.key_record(key)}

    def add_authorisations(self, resource, user_ids):
        out = []
        for uid in user_ids:
            auth_id = next((a for a, u in resource["auths"].items() if u == uid), None)
            if auth_id is None:
                auth_id = str(uuid.uuid4())
                resource["auths"][auth_id] = uid
            out.append({"id": auth_id, "userId": uid, "resourceUri": resource["uri"]})
        return out

    @staticmethod
    def texts(value, allow_empty=True):
        return (isinstance(value, list) and (allow_empty or value)
                and all(isinstance(v, str) and v for v in value))

    def create_resource(self, user_id, request):
        key_uris, user_ids = request.get("keyUris"), request.get("userIds")
        if not self.texts(key_uris, allow_empty=False) or not self.texts(user_ids):
            return 400, {}
        for uri in key_uris:
            key = self.keys.get(uri)
            if key is None:
                return 404, {}
            if key["owner"] != user_id:
                return 403, {}
            if key["resource"] is not None:
                return 409, {}
        uri = RESOURCE_PREFIX + str(uuid.uuid4())
        resource = {"uri": uri, "keys": list(dict.fromkeys(key_uris)), "auths": {}}
        self.resources[uri] = resource
        for key_uri in resource["keys"]:
            self.keys[key_uri]["resource"] = uri
        auths = self.add_authorisations(resource, list(dict.fromkeys([user_id] + user_ids)))
        return 201, {"resource": {"uri": uri, "keyUris": resource["keys"],
                                  "authorizations": auths}}

    def authorise(self, user_id, request):
        resource_uri, user_ids = request.get("resourceUri"), request.get("userIds")
        if not isinstance(resource_uri, str) or not self.texts(user_ids):
            return 400, {}
        resource = self.resources.get(resource_uri)
        if resource is None:
            return 404, {}
        if not self.authorised(user_id, resource):
            return 403, {}
        auths = self.add_authorisations(resource, list(dict.fromkeys(user_ids)))
        return 201, {"authorizations": auths}

    def unauthorise(self, user_id, uri):
        resource_uri, _, auth_id = uri.partition(AUTH_QUERY)
        resource = self.resources.get(resource_uri)
        if resource is None:
            return 404, {}
        if not self.authorised(user_id, resource):
            return 403, {}
        # The id of the authorisation, or (as clients name it) the
        # authorised user's id.
        if auth_id not in resource["auths"]:
            auth_id = next((a for a, u in resource["auths"].items() if u == auth_id), None)
        if auth_id is None or resource["auths"].pop(auth_id, None) is None:
            return 404, {}
        return 200, {}

    def bind(self, user_id, uri, request):
        resource_uri = request.get("resourceUri")
        if not isinstance(resource_uri, str):
            return 400, {}
        key = self.keys.get(uri)
        resource = self.resources.get(resource_uri)
        if key is None or resource is None:
            return 404, {}
        if not self.authorised(user_id, resource):
            return 403, {}
        if key["resource"] is None:
            if key["owner"] != user_id:
                return 403, {}
            key["resource"] = resource_uri
            resource["keys"].append(uri)
        elif key["resource"] != resource_uri:
            return 409, {}
        return 200, {"key": self.key_record(key)}

    # -- batches ------------------------------------------------------------

    def answer(self, user_id, texts):
        """The sealed responses to the user's messages, in order; BadMessage
        (and nothing done) when any message cannot be read."""
        opened = [self.open_message(user_id, text) for text in texts]
        answers = []
        for request, reply in opened:
            status, fields = self.handle(user_id, request, reply[0] == "signed")
            log.info("kms %s %s -> %d", request.get("method"),
                     _loggable_uri(request.get("uri")), status)
            response = dict(fields, requestId=request["requestId"], status=status)
            answers.append((status, self.seal(response, reply)))
        return answers

    def view(self):
        """What the admin may see: no key material."""
        return {
            "cluster": CLUSTER,
            "keys": [{"uri": k["uri"], "owner": k["owner"], "resourceUri": k["resource"]}
                     for k in self.keys.values()],
            "resources": [{"uri": r["uri"], "keyUris": r["keys"],
                           "authorizations": [{"id": a, "userId": u}
                                              for a, u in r["auths"].items()]}
                          for r in self.resources.values()],
            "ephemeral_keys": {u: len(k) for u, k in self.ephemeral.items()},
        }


def _loggable_uri(uri):
    return uri if isinstance(uri, str) else "-"


def service_of(app):
    return app.get("kms.service")


async def push_answers(app, user_id, sealed):
    event = {"data": {"eventType": EVENT_TYPE, "encryption": {"kmsMessages": sealed}}}
    return await eventchannel.push_event(app, user_id, event)


async def process_carried(app, user_id, text):
    """Handles a key-service message that another service carried for the
    user (its "kmsMessage"): pushes the response on the user's event channel
    and returns (status, sealed response). BadMessage when it cannot be
    read."""
    status, sealed = service_of(app).answer(user_id, [text])[0]
    await push_answers(app, user_id, [sealed])
    return status, sealed


def setup(app, state):
    service = KeyService(state)
    app["kms.service"] = service
    state.services[SERVICE_KEY] = state.url(BASE)
    state.on_reset(service.clear)

    async def public_key(request):
        caller = state.authenticate(request)
        if request.match_info["user_id"] != caller["user_id"]:
            raise json_error(web.HTTPForbidden, "not your key-service record")
        return web.json_response({"kmsCluster": CLUSTER,
                                  "rsaPublicKey": service.public_key_text()})

    async def messages(request):
        caller = state.authenticate(request)
        body = await read_json_object(request)
        texts, destination = body.get("kmsMessages"), body.get("destination")
        if not isinstance(texts, list) or not isinstance(destination, str):
            raise json_error(web.HTTPBadRequest,
                             "kmsMessages (a list) and destination (a text) are required")
        try:
            answers = service.answer(caller["user_id"], texts)
        except BadMessage as exc:
            raise json_error(web.HTTPBadRequest, str(exc))
        if answers:
            await push_answers(request.app, caller["user_id"], [s for _, s in answers])
        return web.json_response({})

    async def carried(request):
        admin.check(request, state)
        body = await read_json_object(request)
        user = state.find_user(body.get("user")) if isinstance(body.get("user"), str) else None
        if user is None:
            raise json_error(web.HTTPNotFound, "unknown user")
        try:
            status, sealed = await process_carried(request.app, user["id"],
                                                   body.get("kmsMessage"))
        except BadMessage as exc:
            raise json_error(web.HTTPBadRequest, str(exc))
        return web.json_response({"status": status, "kmsMessage": sealed})

    async def inspect(request):
        admin.check(request, state)
        return web.json_response(service.view())

    app.router.add_get(BASE + "/kms/{user_id}", public_key)
    app.router.add_post(BASE + "/kms/messages", messages)
    app.router.add_post("/admin/kms/messages", carried)
    app.router.add_get("/admin/kms", inspect)
