"""The key service: public key, ephemeral-key negotiation, key requests
answered on the event channel, access rights, and bad input."""

import base64
import json

import pytest
from jwcrypto import jwe, jwk
from jwcrypto.common import json_encode

from cloud import kms
from eventclient import KmsClient, Session, make_user, run


async def client_for(session, cloud, email):
    client = KmsClient(session, *make_user(cloud, email))
    await client.open()
    await client.negotiate()
    return client


def test_public_key_is_published_for_the_callers_own_id_only(cloud):
    user, token, _ = make_user(cloud, "ada@example.com")
    other, _, _ = make_user(cloud, "bob@example.com")
    answer = cloud.request("GET", "%s/kms/%s" % (kms.BASE, user["id"]), token=token)
    assert answer.status == 200
    body = answer.json()
    assert body["kmsCluster"] == kms.CLUSTER
    key = json.loads(body["rsaPublicKey"])
    assert key["kty"] == "RSA" and key["kid"] and "d" not in key
    assert cloud.request("GET", "%s/kms/%s" % (kms.BASE, other["id"]), token=token).status == 403
    assert cloud.request("GET", "%s/kms/%s" % (kms.BASE, user["id"])).status == 401


def test_negotiation_gives_both_ends_one_key_for_the_requests_that_follow(cloud):
    async def scenario():
        async with Session(cloud) as s:
            client = await client_for(s, cloud, "ada@example.com")
            assert client.key is not None
            ping, made = await client.ask(client.request("update", "/ping"),
                                          client.request("create", "/keys", count=3))
            assert ping["status"] == 200
            assert made["status"] == 201
            keys = made["keys"]
            assert len(keys) == 3 and len({k["uri"] for k in keys}) == 3
            for key in keys:
                assert key["uri"].startswith(kms.KEY_PREFIX) and key["createDate"].endswith("Z")
                assert key["jwk"]["kty"] == "oct"
                assert len(base64.urlsafe_b64decode(key["jwk"]["k"] + "=")) == 32
            again = await client.ask_one("retrieve", keys[0]["uri"])
            assert (again["status"], again["key"]["jwk"]) == (200, keys[0]["jwk"])
            # Requests carried by another service are answered the same way
            # and the answer also goes out on the event channel.
            status, body = await s.admin("POST", "/kms/messages", {
                "user": client.user["email"],
                "kmsMessage": client.seal(client.request("retrieve", keys[1]["uri"]))})
            assert (status, body["status"]) == (200, 200)
            assert client.unseal(body["kmsMessage"])["key"]["uri"] == keys[1]["uri"]
            assert client.unseal((await client.answers())[0])["status"] == 200

    run(scenario())


def test_access_follows_ownership_and_authorisations(cloud):
    async def scenario():
        async with Session(cloud) as s:
            ada = await client_for(s, cloud, "ada@example.com")
            bob = await client_for(s, cloud, "bob@example.com")
            eve = await client_for(s, cloud, "eve@example.com")
            made = await ada.ask_one("create", "/keys", count=3)
            first, second, third = [k["uri"] for k in made["keys"]]

            # Unbound keys belong to their creator.
            assert (await bob.ask_one("retrieve", first))["status"] == 403
            assert (await bob.ask_one("create", "/resources", keyUris=[first],
                                      userIds=[]))["status"] == 403

            created = await ada.ask_one("create", "/resources", keyUris=[first],
                                        userIds=[bob.user["id"]])
            assert created["status"] == 201
            resource = created["resource"]["uri"]
            assert resource.startswith(kms.RESOURCE_PREFIX)
            assert (await bob.ask_one("retrieve", first))["status"] == 200
            assert (await eve.ask_one("retrieve", first))["status"] == 403
            # A bound key cannot start another resource.
            assert (await ada.ask_one("create", "/resources", keyUris=[first],
                                      userIds=[]))["status"] == 409

            # Bob, authorised, adds Eve; Eve may read the resource's keys.
            added = await bob.ask_one("create", "/authorizations", resourceUri=resource,
                                      userIds=[eve.user["id"]])
            assert added["status"] == 201
            [auth] = added["authorizations"]
            assert (await eve.ask_one("retrieve", first))["status"] == 200

            # Rotation binds a fresh key of the rotating user to the resource.
            bound = await ada.ask_one("update", second, resourceUri=resource)
            assert (bound["status"], bound["key"]["resourceUri"]) == (200, resource)
            assert (await eve.ask_one("retrieve", second))["status"] == 200
            assert (await bob.ask_one("update", third, resourceUri=resource))["status"] == 403

            # Removing Eve's authorisation takes her access away.
            removal = "%s%s%s" % (resource, kms.AUTH_QUERY, auth["id"])
            assert (await eve.ask_one("delete", removal))["status"] == 200
            assert (await eve.ask_one("retrieve", first))["status"] == 403
            assert (await bob.ask_one("delete", removal))["status"] == 404
            assert (await eve.ask_one("create", "/authorizations", resourceUri=resource,
                                      userIds=[eve.user["id"]]))["status"] == 403

            # An authorisation may also be named by the user's id, as the
            # client names it when a person leaves or is removed.
            by_user = "%s%s%s" % (resource, kms.AUTH_QUERY, bob.user["id"])
            assert (await bob.ask_one("delete", by_user))["status"] == 200
            assert (await bob.ask_one("retrieve", first))["status"] == 403
            assert (await ada.ask_one("delete", by_user))["status"] == 404
            assert (await ada.ask_one("create", "/authorizations", resourceUri=resource,
                                      userIds=[bob.user["id"]]))["status"] == 201

            status, view = await s.admin("GET", "/kms")
            [listed] = view["resources"]
            assert listed["keyUris"] == [first, second]
            assert sorted(a["userId"] for a in listed["authorizations"]) == sorted(
                [ada.user["id"], bob.user["id"]])
            assert "jwk" not in json.dumps(view)

    run(scenario())


@pytest.mark.parametrize("road", ["posted", "carried"])
def test_authorisations_name_a_resource_by_a_bound_key_and_whom_they_withdraw(cloud, road):
    async def scenario():
        async with Session(cloud) as s:
            ada = await client_for(s, cloud, "ada@example.com")
            bob = await client_for(s, cloud, "bob@example.com")
            eve = await client_for(s, cloud, "eve@example.com")

            async def ask(method, uri, **fields):
                if road == "posted":
                    return await ada.ask_one(method, uri, **fields)
                status, body = await s.admin("POST", "/kms/messages", {
                    "user": ada.user["email"],
                    "kmsMessage": ada.seal(ada.request(method, uri, **fields))})
                assert status == 200
                return ada.unseal(body["kmsMessage"])

            [key, unbound] = [k["uri"] for k in (await ada.ask_one("create", "/keys",
                                                                   count=2))["keys"]]
            assert (await ada.ask_one("create", "/resources", keyUris=[key],
                                      userIds=[]))["status"] == 201
            # The key stands for the resource it is bound to.
            added = await ask("create", "/authorizations", resourceUri=key,
                              userIds=[bob.user["id"], eve.user["id"]])
            assert added["status"] == 201
            assert (await bob.ask_one("retrieve", key))["status"] == 200
            # A withdrawal names the user; Bob loses access, Eve keeps hers.
            assert (await ask("delete", key + kms.AUTH_QUERY + bob.user["id"]))["status"] == 200
            assert (await bob.ask_one("retrieve", key))["status"] == 403
            assert (await eve.ask_one("retrieve", key))["status"] == 200
            assert (await ask("delete", key + kms.AUTH_QUERY + bob.user["id"]))["status"] == 404
            # An unbound key names no resource.
            assert (await ask("create", "/authorizations", resourceUri=unbound,
                              userIds=[bob.user["id"]]))["status"] == 404
            # Bob, no longer authorised, can neither add nor withdraw.
            assert (await bob.ask_one("create", "/authorizations", resourceUri=key,
                                      userIds=[bob.user["id"]]))["status"] == 403
            assert (await bob.ask_one("delete", key + kms.AUTH_QUERY
                                      + eve.user["id"]))["status"] == 403

            status, view = await s.admin("GET", "/kms")
            [listed] = view["resources"]
            assert sorted(a["userId"] for a in listed["authorizations"]) == sorted(
                [ada.user["id"], eve.user["id"]])

    run(scenario())


@pytest.mark.parametrize("method, uri, fields, status", [
    ("retrieve", kms.KEY_PREFIX + "no-such-key", {}, 404),
    ("update", kms.KEY_PREFIX + "no-such-key", {"resourceUri": kms.RESOURCE_PREFIX + "x"}, 404),
    ("create", "/authorizations", {"resourceUri": kms.RESOURCE_PREFIX + "x", "userIds": []}, 404),
    ("delete", kms.RESOURCE_PREFIX + "x" + kms.AUTH_QUERY + "a", {}, 404),
    ("create", "/resources", {"keyUris": [kms.KEY_PREFIX + "x"], "userIds": []}, 404),
    ("retrieve", "/elsewhere", {}, 404),
    ("create", "/keys", {"count": 0}, 400),
    ("create", "/keys", {"count": kms.MAX_KEYS_PER_REQUEST + 1}, 400),
    ("create", "/keys", {"count": "3"}, 400),
    ("create", "/resources", {"keyUris": [], "userIds": []}, 400),
    ("create", "/resources", {"keyUris": "k", "userIds": []}, 400),
    ("create", "/authorizations", {"userIds": []}, 400),
    ("update", "/ping", {}, 200),
    ("retrieve", "/ping", {}, 400),
    ("fetch", "/ping", {}, 400),
    ("create", kms.ECDHE_URI, {}, 400),
])
def test_requests_are_answered_with_the_status_they_deserve(cloud, method, uri, fields, status):
    async def scenario():
        async with Session(cloud) as s:
            client = await client_for(s, cloud, "ada@example.com")
            response = await client.ask_one(method, uri, **fields)
            assert response["status"] == status, response

    run(scenario())


@pytest.mark.parametrize("credential, status", [
    ("no-client", 400),
    ("general-token", 401),
    ("unknown-token", 401),
    ("other-users-token", 403),
    ("other-user-id", 403),
])
def test_the_requests_credential_must_be_the_callers_key_service_token(cloud, credential, status):
    async def scenario():
        async with Session(cloud) as s:
            client = await client_for(s, cloud, "ada@example.com")
            other, _, other_kms = make_user(cloud, "bob@example.com")
            request = client.request("update", "/ping")
            cred = request["client"]["credential"]
            if credential == "no-client":
                del request["client"]
            elif credential == "general-token":
                cred["bearer"] = cloud.token_for(client.user["id"],
                                                 scope="teliq:all")["access_token"]
            elif credential == "unknown-token":
                cred["bearer"] = "no-such-token"
            elif credential == "other-users-token":
                cred["bearer"] = other_kms
            else:
                cred["userId"], cred["bearer"] = other["id"], other_kms
            [response] = await client.ask(request)
            assert response["status"] == status

    run(scenario())


@pytest.mark.parametrize("case, status", [
    ("unknown-bearer", 401),
    ("private-key-sent", 400),
    ("rsa-key", 400),
    ("no-jwk", 400),
    ("other-uri", 400),
    ("retrieve", 400),
])
def test_a_bad_negotiation_is_refused_in_a_signed_answer(cloud, case, status):
    async def scenario():
        async with Session(cloud) as s:
            client = KmsClient(s, *make_user(cloud, "ada@example.com"))
            await client.open()
            await client.fetch_public_key()
            own = jwk.JWK.generate(kty="EC", crv="P-256")
            request = client.request("create", client.cluster + "/ecdhe",
                                     jwk=json.loads(own.export_public()))
            if case == "unknown-bearer":
                request["client"]["credential"]["bearer"] = "no-such-token"
            elif case == "private-key-sent":
                request["jwk"] = json.loads(own.export_private())
            elif case == "rsa-key":
                request["jwk"] = json.loads(client.rsa.export_public())
            elif case == "no-jwk":
                del request["jwk"]
            elif case == "other-uri":
                request["uri"] = "/ping"
            else:
                request["method"] = "retrieve"
            assert (await client.post([rsa_jwe(client, json.dumps(request))],
                                      client.cluster))[0] == 200
            [answer] = await client.answers()
            response = client.verify(answer)
            assert (response["requestId"], response["status"]) == (request["requestId"], status)
            assert "key" not in response
            status_, view = await s.admin("GET", "/kms")
            assert view["ephemeral_keys"] == {}

    run(scenario())


def rsa_jwe(client, payload, kid=None, enc="A256GCM"):
    token = jwe.JWE(payload.encode("utf-8"), protected=json_encode(
        {"alg": "RSA-OAEP", "enc": enc, "kid": kid or client.rsa["kid"]}))
    token.add_recipient(client.rsa)
    return token.serialize(compact=True)


BAD_BATCHES = {
    "not-json": lambda c: "{nope",
    "not-an-object": lambda c: [],
    "no-messages": lambda c: {"destination": "unused"},
    "messages-not-a-list": lambda c: {"kmsMessages": "x", "destination": "unused"},
    "no-destination": lambda c: {"kmsMessages": []},
    "message-not-text": lambda c: {"kmsMessages": [1], "destination": "unused"},
    "not-a-jwe": lambda c: {"kmsMessages": ["a.b.c"], "destination": "unused"},
    "garbled-header": lambda c: {"kmsMessages": ["!!.a.b.c.d"], "destination": "unused"},
    "jwe-under-another-key": lambda c: {"kmsMessages": [_other_key_jwe()], "destination": "unused"},
    "unknown-rsa-kid": lambda c: {"kmsMessages": [rsa_jwe(c, "{}", kid="other")],
                                  "destination": "unused"},
    "wrong-enc": lambda c: {"kmsMessages": [rsa_jwe(c, "{}", enc="A128GCM")],
                            "destination": "unused"},
    "payload-not-json": lambda c: {"kmsMessages": [c.seal_text("nope")], "destination": "unused"},
    "no-request-id": lambda c: {"kmsMessages": [c.seal_text('{"method":"update"}')],
                                "destination": "unused"},
    "one-bad-among-good": lambda c: {"kmsMessages": [c.seal(c.request("update", "/ping")), "x"],
                                     "destination": "unused"},
}


def _other_key_jwe():
    token = jwe.JWE(b"{}", protected=json_encode({"alg": "dir", "enc": "A256GCM"}))
    token.add_recipient(jwk.JWK.generate(kty="oct", size=256))
    return token.serialize(compact=True)


@pytest.mark.parametrize("case", sorted(BAD_BATCHES))
def test_a_bad_batch_is_refused_with_400_and_nothing_answered(cloud, case):
    async def scenario():
        async with Session(cloud) as s:
            client = await client_for(s, cloud, "ada@example.com")
            client.seal_text = lambda text: _seal_raw(client.key, text)
            body = BAD_BATCHES[case](client)
            data = body if isinstance(body, str) else json.dumps(body)
            status, answer = await s.call("POST", kms.BASE + "/kms/messages", token=client.token,
                                          data=data)
            assert status == 400 and answer["message"]
            # The channel stays usable and nothing was answered for the batch.
            assert (await client.ask_one("update", "/ping"))["status"] == 200

    run(scenario())


def _seal_raw(key, text):
    token = jwe.JWE(text.encode("utf-8"), protected=json_encode({"alg": "dir", "enc": "A256GCM"}))
    token.add_recipient(key)
    return token.serialize(compact=True)


@pytest.mark.parametrize("method, path, token, status", [
    ("POST", kms.BASE + "/kms/messages", None, 401),
    ("POST", kms.BASE + "/kms/messages", "bad", 401),
    ("GET", kms.BASE + "/kms/messages", "good", 403),
    ("GET", kms.BASE + "/kms", "good", 404),
    ("POST", kms.BASE + "/kms/someone", "good", 405),
    ("POST", "/admin/kms/messages", None, 401),
    ("GET", "/admin/kms", None, 401),
])
def test_unknown_paths_and_missing_tokens(cloud, method, path, token, status):
    user, good, _ = make_user(cloud, "ada@example.com")
    token = {"good": good, "bad": "no-such-token", None: None}[token]
    answer = cloud.request(method, path, json_body={}, token=token)
    assert answer.status == status


@pytest.mark.parametrize("body, status", [
    ({"kmsMessage": "x"}, 404),
    ({"user": "ada@example.com"}, 400),
    ({"user": "ada@example.com", "kmsMessage": "a.b.c.d.e"}, 400),
])
def test_bad_carried_messages_are_refused(cloud, body, status):
    make_user(cloud, "ada@example.com")
    assert cloud.admin("POST", "/kms/messages", body).status == status


def test_reset_forgets_negotiated_keys_and_content_keys(cloud):
    async def scenario():
        async with Session(cloud) as s:
            client = await client_for(s, cloud, "ada@example.com")
            made = await client.ask_one("create", "/keys", count=1)
            assert made["status"] == 201
            stale = client.seal(client.request("update", "/ping"))
            await s.admin("POST", "/reset")
            status, view = await s.admin("GET", "/kms")
            assert (view["keys"], view["resources"], view["ephemeral_keys"]) == ([], [], {})
            user, token, _ = make_user(cloud, "ada@example.com")
            status, _ = await s.call("POST", kms.BASE + "/kms/messages", token=token,
                                     body={"kmsMessages": [stale], "destination": "unused"})
            assert status == 400

    run(scenario())
