"""The key service against cjose, the JOSE library of the desktop client: a
small C program does the client's side of each exchange."""

import json
import os
import shutil
import subprocess

import pytest
from jwcrypto import jwk

from cloud import kms
from eventclient import KmsClient, Session, make_user, run

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "interop", "cjose_tool.c")


@pytest.fixture(scope="module")
def cjose_tool(tmp_path_factory):
    """The compiled tool; the tests are skipped when no C compiler or no
    cjose development files are installed."""
    if shutil.which("cc") is None or shutil.which("pkg-config") is None:
        pytest.skip("no C compiler (cc) or pkg-config: cannot build the cjose interop tool")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "cjose", "jansson"],
                           capture_output=True, text=True, timeout=30)
    if flags.returncode != 0:
        pytest.skip("cjose or jansson development files missing (libcjose-dev, "
                    "libjansson-dev): " + flags.stderr.strip())
    binary = str(tmp_path_factory.mktemp("interop") / "cjose_tool")
    build = subprocess.run(["cc", "-o", binary, SOURCE] + flags.stdout.split(),
                           capture_output=True, text=True, timeout=60)
    assert build.returncode == 0, build.stderr
    return binary


def tool(binary, *args):
    done = subprocess.run([binary, *args], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.parametrize("round", range(3))
def test_cjose_and_the_service_derive_the_same_ephemeral_key(cjose_tool, round):
    client = jwk.JWK.generate(kty="EC", crv="P-256")
    service = jwk.JWK.generate(kty="EC", crv="P-256")
    derived = json.loads(tool(cjose_tool, "derive", client.export_private(),
                              service.export_public()))
    ours = kms.derive_ephemeral_key(service.get_op_key("unwrapKey"),
                                    client.get_op_key("wrapKey"))
    assert derived["kty"] == "oct"
    assert derived["k"] == kms.b64url(ours)


def test_a_client_using_cjose_negotiates_and_talks_to_the_service(cloud, cjose_tool):
    async def scenario():
        async with Session(cloud) as s:
            client = KmsClient(s, *make_user(cloud, "ada@example.com"))
            await client.open()
            published = await client.fetch_public_key()
            own = jwk.JWK.generate(kty="EC", crv="P-256")
            request = client.request("create", client.cluster + "/ecdhe",
                                     jwk=json.loads(own.export_public()))
            sealed = tool(cjose_tool, "encrypt", published["rsaPublicKey"], "RSA-OAEP",
                          client.rsa["kid"], json.dumps(request))
            assert (await client.post([sealed], client.cluster))[0] == 200
            [signed] = await client.answers()
            response = json.loads(tool(cjose_tool, "verify", published["rsaPublicKey"], signed))
            assert (response["requestId"], response["status"]) == (request["requestId"], 201)
            derived = tool(cjose_tool, "derive", own.export_private(),
                           json.dumps(response["key"]["jwk"]))

            ping = client.request("update", "/ping")
            sealed = tool(cjose_tool, "encrypt", derived, "dir", "", json.dumps(ping))
            assert (await client.post([sealed]))[0] == 200
            [answer] = await client.answers()
            response = json.loads(tool(cjose_tool, "decrypt", derived, answer))
            assert (response["requestId"], response["status"]) == (ping["requestId"], 200)

    run(scenario())
