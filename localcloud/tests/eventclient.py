"""Test-side client of the event channel and the key service: opens the
websocket as the desktop client does and speaks the key-service protocol with
jwcrypto, so tests can drive the stand-in end to end. Every wait is bounded."""

import asyncio
import base64
import json
import ssl
import uuid

import aiohttp
from jwcrypto import jwe, jwk, jws
from jwcrypto.common import json_encode

from cloud import eventchannel, kms

WAIT = 5.0


def run(coro, timeout=30):
    """Runs a test coroutine with an overall bound."""
    return asyncio.run(asyncio.wait_for(coro, timeout))


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def auth_message(token):
    return json.dumps({"data": {"token": "Bearer " + token}, "id": str(uuid.uuid4()),
                       "type": "authorization"}, separators=(",", ":"))


def make_user(cloud, email):
    """A new user with a general token and a key-service token."""
    user = cloud.add_user(email)
    token = cloud.token_for(user["id"])["access_token"]
    kms_token = cloud.token_for(user["id"], scope=kms.KMS_SCOPE)["access_token"]
    return user, token, kms_token


class Session:
    """An aiohttp session trusting the stand-in's CA."""

    def __init__(self, cloud):
        self.cloud = cloud
        self.ssl = ssl.create_default_context(cafile=cloud.ca_file)
        self.http = None

    async def __aenter__(self):
        self.http = aiohttp.ClientSession(timeout=aiohttp.ClientTimeout(total=WAIT))
        return self

    async def __aexit__(self, *exc):
        await self.http.close()

    def url(self, path):
        return self.cloud.base_url + path

    async def connect(self, token=None, buffer_states=True, headers=None):
        """Opens the websocket (and authorises it when token is given)."""
        url = "wss://127.0.0.1:%d%s" % (self.cloud.port, eventchannel.PATH)
        if buffer_states:
            url += "?bufferStates=true"
        ws = await self.http.ws_connect(url, ssl=self.ssl, headers=headers or {},
                                        autoping=True, timeout=WAIT)
        if token is not None:
            await ws.send_str(auth_message(token))
        return ws

    async def admin(self, method, path, body=None):
        async with self.http.request(method, self.url("/admin" + path), json=body, ssl=self.ssl,
                                     headers={"X-Admin-Token": self.cloud.admin_token}) as r:
            return r.status, await r.json()

    async def call(self, method, path, token=None, body=None, data=None):
        headers = {"Authorization": "Bearer " + token} if token else {}
        async with self.http.request(method, self.url(path), json=body, data=data,
                                     ssl=self.ssl, headers=headers) as r:
            return r.status, await r.json()


async def receive_event(ws, timeout=WAIT):
    """The next pushed event (a binary frame of JSON)."""
    msg = await asyncio.wait_for(ws.receive(), timeout)
    assert msg.type == aiohttp.WSMsgType.BINARY, msg
    return json.loads(msg.data.decode("utf-8"))


async def receive_close(ws, timeout=WAIT):
    """The close status the server ended the websocket with (1006 when the
    connection ended without a close frame)."""
    while True:
        msg = await asyncio.wait_for(ws.receive(), timeout)
        if msg.type == aiohttp.WSMsgType.CLOSE:
            return msg.data
        if msg.type in (aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.CLOSING,
                        aiohttp.WSMsgType.ERROR):
            return ws.close_code


class KmsClient:
    """The client end of the key service for one user."""

    def __init__(self, session, user, token, kms_token):
        self.session = session
        self.user = user
        self.token = token
        self.kms_token = kms_token
        self.device = session.url("/devices/" + str(uuid.uuid4()))
        self.ws = None
        self.cluster = None
        self.rsa = None
        self.key = None

    async def open(self):
        self.ws = await self.session.connect(self.token)
        state = await receive_event(self.ws)
        assert state["data"]["eventType"] == "halcyn.buffer_state"
        return self

    def request(self, method, uri, **fields):
        return dict(fields, requestId=str(uuid.uuid4()), method=method, uri=uri,
                    client={"clientId": self.device,
                            "credential": {"userId": self.user["id"],
                                           "bearer": self.kms_token}})

    async def fetch_public_key(self):
        status, body = await self.session.call(
            "GET", "%s/kms/%s" % (kms.BASE, self.user["id"]), token=self.token)
        assert status == 200, body
        self.cluster = body["kmsCluster"]
        self.rsa = jwk.JWK.from_json(body["rsaPublicKey"])
        return body

    async def post(self, texts, destination="unused"):
        return await self.session.call("POST", kms.BASE + "/kms/messages", token=self.token,
                                       body={"kmsMessages": texts, "destination": destination})

    async def answers(self):
        event = await receive_event(self.ws)
        assert event["data"]["eventType"] == "encryption.kms_message", event
        return event["data"]["encryption"]["kmsMessages"]

    def verify(self, text):
        token = jws.JWS()
        token.deserialize(text, key=self.rsa)
        return json.loads(token.payload)

    def seal(self, request):
        token = jwe.JWE(json.dumps(request).encode("utf-8"),
                        protected=json_encode({"alg": "dir", "enc": "A256GCM"}))
        token.add_recipient(self.key)
        return token.serialize(compact=True)

    def unseal(self, text):
        token = jwe.JWE()
        token.deserialize(text, key=self.key)
        return json.loads(token.payload)

    def negotiation_message(self, private):
        public = json.loads(private.export_public())
        request = self.request("create", self.cluster + "/ecdhe", jwk=public)
        token = jwe.JWE(json.dumps(request).encode("utf-8"),
                        protected=json_encode({"alg": "RSA-OAEP", "enc": "A256GCM",
                                               "kid": self.rsa["kid"]}))
        token.add_recipient(self.rsa)
        return request, token.serialize(compact=True)

    async def negotiate(self):
        await self.fetch_public_key()
        private = jwk.JWK.generate(kty="EC", crv="P-256")
        request, text = self.negotiation_message(private)
        status, _ = await self.post([text], destination=self.cluster)
        assert status == 200
        [answer] = await self.answers()
        response = self.verify(answer)
        assert response["requestId"] == request["requestId"]
        assert response["status"] == 201, response
        peer = jwk.JWK(**response["key"]["jwk"])
        shared = kms.derive_ephemeral_key(private.get_op_key("unwrapKey"),
                                          peer.get_op_key("wrapKey"))
        self.key = jwk.JWK(kty="oct", k=kms.b64url(shared))
        return response

    async def ask(self, *requests):
        """Sends the requests in one batch; their responses, in order."""
        status, body = await self.post([self.seal(r) for r in requests])
        assert status == 200, body
        responses = [self.unseal(t) for t in await self.answers()]
        assert [r["requestId"] for r in responses] == [r["requestId"] for r in requests]
        return responses

    async def ask_one(self, method, uri, **fields):
        [response] = await self.ask(self.request(method, uri, **fields))
        return response

    async def close(self):
        if self.ws is not None:
            await self.ws.close()

