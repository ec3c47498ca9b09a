"""The files service: spaces, upload sessions, uploads to capability
addresses, finishing, downloads of exactly the bytes uploaded, and preview
pages pushed as a content update."""

import base64
import hashlib
import json
import os
import struct
import urllib.parse
import zlib

import pytest
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from jwcrypto import jwe, jwk

from cloud import attachments
from eventclient import Session, receive_event, run
from inprocess import standin, standin_session  # noqa: F401

CONV = "/conversation/api/v1/conversations/"


def split(url):
    """(host, path with query) of an absolute address."""
    parts = urllib.parse.urlsplit(url)
    return parts.hostname, parts.path + ("?" + parts.query if parts.query else "")


def call(cloud, method, url, **kwargs):
    host, path = split(url)
    return cloud.request(method, path, host=host, **kwargs)


def error_code(answer):
    return answer.json()["errorCode"]


@pytest.fixture
def room(standin):
    ada, ada_token = standin.user("ada@example.com")
    bob, bob_token = standin.user("bob@example.com")
    eve, eve_token = standin.user("eve@example.com")
    room = standin.room(ada, bob)
    return {"room": room, "ada": (ada, ada_token), "bob": (bob, bob_token),
            "eve": (eve, eve_token)}


def space_url(cloud, room_id, token, hidden=False):
    answer = cloud.request("PUT", CONV + room_id + "/space" + ("/hidden" if hidden else ""),
                           token=token)
    assert answer.status == 200, answer
    return answer.json()["spaceUrl"]


def open_session(cloud, space, token, size):
    answer = call(cloud, "POST", space + "/upload_sessions", json_body={"fileSize": size},
                  token=token)
    assert answer.status == 200, answer
    return answer.json()


def upload(cloud, room_id, token, data, hidden=False, upload_host=None):
    """Runs the three steps; the download address."""
    space = space_url(cloud, room_id, token, hidden)
    session = open_session(cloud, space, token, len(data))
    host, path = split(session["uploadUrl"])
    answer = cloud.request("PUT", path, body=data, host=upload_host or host)
    assert answer.status in (200, 201), answer
    answer = call(cloud, "POST", session["finishUploadUrl"],
                  json_body={"size": len(data), "transcode": "true"}, token=token)
    assert answer.status == 200, answer
    return answer.json()["downloadUrl"]


def test_room_spaces_are_stable_and_for_members_only(standin, room):
    room_id, (_, ada), (_, bob), (_, eve) = room["room"].id, room["ada"], room["bob"], room["eve"]
    space = space_url(standin, room_id, ada)
    hidden = space_url(standin, room_id, ada, hidden=True)
    assert space != hidden
    assert space_url(standin, room_id, bob) == space
    assert space.startswith(standin.base_url + attachments.BASE + "/spaces/")
    for path, token in ((CONV + room_id + "/space", eve),
                        (CONV + room_id + "/space/hidden", eve),
                        (CONV + "00000000-0000-0000-0000-000000000000/space", ada)):
        answer = standin.request("PUT", path, token=token)
        assert answer.status == 404 and error_code(answer) == 1404001
    assert standin.request("PUT", CONV + room_id + "/space").status == 401


@pytest.mark.parametrize("upload_host", ["127.0.0.2", "127.0.0.1"])
@pytest.mark.parametrize("size", [0, 1, 70001])
def test_upload_and_download_give_back_exactly_the_bytes(standin, room, upload_host, size):
    data = os.urandom(size)
    room_id, (_, ada), (_, bob) = room["room"].id, room["ada"], room["bob"]
    url = upload(standin, room_id, ada, data, upload_host=upload_host)
    host, path = split(url)
    assert host == "127.0.0.2"
    segments = path.split("?")[0].split("/")
    assert segments[segments.index("contents") + 2] == "versions"
    for get_host in ("127.0.0.2", "127.0.0.1"):
        answer = standin.request("GET", path, host=get_host)
        assert answer.status == 200 and answer.body == data
    # Transfers carry no bearer token and need none.
    transfers = standin.requests(host="127.0.0.2")
    assert transfers and all("Authorization" not in r["headers"] for r in transfers)


def test_download_honours_a_range(standin, room):
    data = os.urandom(1000)
    url = upload(standin, room["room"].id, room["ada"][1], data, hidden=True)
    host, path = split(url)
    answer = standin.request("GET", path, host=host, headers={"Range": "bytes=10-19"})
    assert answer.status == 206 and answer.body == data[10:20]


@pytest.mark.parametrize("change,status,code", [
    (lambda q: q.replace("token=", "token=x"), 403, 1403010),
    (lambda q: "", 403, 1403010),
    (lambda q: q.replace("token=", "other="), 403, 1403010),
])
def test_transfer_addresses_need_their_capability_token(standin, room, change, status, code):
    room_id, (_, ada) = room["room"].id, room["ada"]
    space = space_url(standin, room_id, ada)
    session = open_session(standin, space, ada, 3)
    host, path = split(session["uploadUrl"])
    base, query = path.split("?")
    bad = base + ("?" + change(query) if change(query) else "")
    answer = standin.request("PUT", bad, body=b"abc", host=host, token=ada)
    assert answer.status == status and error_code(answer) == code
    url = upload(standin, room_id, ada, b"xyz")
    host, path = split(url)
    base, query = path.split("?")
    bad = base + ("?" + change(query) if change(query) else "")
    answer = standin.request("GET", bad, host=host, token=ada)
    assert answer.status == status and error_code(answer) == code


def test_unknown_transfer_addresses_are_not_found(standin, room):
    url = upload(standin, room["room"].id, room["ada"][1], b"xyz")
    host, path = split(url)
    for wrong in (path.replace("/contents/", "/contents/0"),
                  path.replace("/versions/", "/versions/0")):
        answer = standin.request("GET", wrong, host=host)
        assert answer.status == 404 and error_code(answer) == 1404010
    answer = standin.request("PUT", attachments.BASE + "/uploads/nope?token=x", body=b"a",
                             host="127.0.0.2")
    assert answer.status == 404 and error_code(answer) == 1404010


@pytest.mark.parametrize("body", [
    b"{", b"[]", b"", json.dumps({}).encode(), json.dumps({"fileSize": -1}).encode(),
    json.dumps({"fileSize": "3"}).encode(), json.dumps({"fileSize": True}).encode(),
    json.dumps({"fileSize": 1.5}).encode(),
])
def test_malformed_session_requests_are_refused(standin, room, body):
    space = space_url(standin, room["room"].id, room["ada"][1])
    answer = call(standin, "POST", space + "/upload_sessions", body=body,
                  token=room["ada"][1], headers={"Content-Type": "application/json"})
    assert answer.status == 400
    assert error_code(answer) == 1400010 and answer.json()["message"]


def test_sessions_are_for_members_of_the_spaces_room(standin, room):
    space = space_url(standin, room["room"].id, room["ada"][1])
    answer = call(standin, "POST", space + "/upload_sessions", json_body={"fileSize": 1},
                  token=room["eve"][1])
    assert answer.status == 404 and error_code(answer) == 1404001
    answer = standin.request("POST", attachments.BASE + "/spaces/nope/upload_sessions",
                             json_body={"fileSize": 1}, token=room["ada"][1])
    assert answer.status == 404 and error_code(answer) == 1404001
    answer = call(standin, "POST", space + "/upload_sessions", json_body={"fileSize": 1})
    assert answer.status == 401


# Each case: bytes put (None: nothing), the finish body, expected status and code.
@pytest.mark.parametrize("put,finish,status,code", [
    (None, {"size": 4, "transcode": "true"}, 409, 1409010),
    (b"abc", {"size": 4, "transcode": "true"}, 409, 1409010),
    (b"abcd", {"size": 5, "transcode": "true"}, 400, 1400010),
    (b"abcd", {"transcode": "true"}, 400, 1400010),
    (b"abcd", {"size": "4"}, 400, 1400010),
    (b"abcd", {"size": 4, "transcode": 1}, 400, 1400010),
    (b"abcde", None, 413, 1413010),
])
def test_upload_rules(standin, room, put, finish, status, code):
    token = room["ada"][1]
    session = open_session(standin, space_url(standin, room["room"].id, token), token, 4)
    if put is not None:
        answer = call(standin, "PUT", session["uploadUrl"], body=put)
        if finish is None:
            assert answer.status == status and error_code(answer) == code
            return
        assert answer.status == 201
    answer = call(standin, "POST", session["finishUploadUrl"], json_body=finish, token=token)
    assert answer.status == status and error_code(answer) == code


def test_finishing_again_answers_the_same_address_and_closes_the_upload(standin, room):
    token = room["ada"][1]
    session = open_session(standin, space_url(standin, room["room"].id, token), token, 2)
    assert call(standin, "PUT", session["uploadUrl"], body=b"hi").status == 201
    first = call(standin, "POST", session["finishUploadUrl"], json_body={"size": 2}, token=token)
    again = call(standin, "POST", session["finishUploadUrl"], json_body={"size": 2}, token=token)
    assert first.status == again.status == 200 and first.json() == again.json()
    answer = call(standin, "PUT", session["uploadUrl"], body=b"ho")
    assert answer.status == 409 and error_code(answer) == 1409010
    # Only the user who opened the session finishes it.
    answer = call(standin, "POST", session["finishUploadUrl"], json_body={"size": 2},
                  token=room["bob"][1])
    assert answer.status == 404 and error_code(answer) == 1404010


def png(width=2, height=2):
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (attachments.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def open_reference(scr, key):
    token = jwe.JWE()
    token.deserialize(scr, key=jwk.JWK(**key["jwk"]))
    return json.loads(token.payload)


def decrypt(data, reference):
    def dec(text):
        return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    return AESGCM(dec(reference["key"])).decrypt(
        dec(reference["iv"]), data + dec(reference["tag"]), reference["aad"].encode("utf-8"))


def test_preview_pages_are_encrypted_and_pushed_as_a_content_update(standin, room):
    (ada, ada_token), (bob, bob_token) = room["ada"], room["bob"]
    key = standin.key(ada, [bob])
    url = upload(standin, room["room"].id, ada_token, b"%PDF-1.4 not really")
    share = standin.activity(room["room"], ada, "share", {
        "objectType": "content", "displayName": "enc-name",
        "files": {"items": [{"objectType": "file", "url": url, "scr": "enc-scr",
                             "displayName": "enc-file", "mimeType": "application/pdf",
                             "fileSize": 19}]}}, key["uri"])
    pages = [png(), png(3, 1)]

    async def scenario():
        async with Session(standin) as s:
            ws = await s.connect(bob_token)
            assert (await receive_event(ws))["data"]["eventType"] == "halcyn.buffer_state"
            status, body = await s.admin("POST", "/attachments/previews", {
                "content": url, "pages": [base64.b64encode(p).decode() for p in pages]})
            assert status == 200, body
            event = await receive_event(ws)
            await ws.close()
            return body, event
    body, event = run(scenario())
    activity = event["data"]["activity"]
    assert event["data"]["eventType"] == "conversation.activity"
    assert activity["verb"] == "update" and activity["id"] == body["activity"]
    assert activity["encryptionKeyUrl"] == key["uri"]
    assert activity["object"]["objectType"] == "content"
    [item] = activity["object"]["files"]["items"]
    assert item["url"] == url and item["scr"] == "enc-scr"
    items = item["transcodedCollection"]["items"][0]["files"]["items"]
    assert [p["mimeType"] for p in items] == ["image/png", "image/png"]
    for page, plain in zip(items, pages):
        reference = open_reference(page["scr"], key)
        assert reference["loc"] == page["url"] and reference["enc"] == "A256GCM"
        host, path = split(page["url"])
        assert host == "127.0.0.2"
        download = standin.request("GET", path, host=host)
        assert download.status == 200 and download.body != plain
        assert decrypt(download.body, reference) == plain
    # The shared file lists its pages from now on.
    assert "transcodedCollection" in share.data["object"]["files"]["items"][0]


@pytest.mark.parametrize("body,status", [
    ({"content": "nope", "pages": ["iVBORw0KGgo="]}, 404),
    ({"pages": ["iVBORw0KGgo="]}, 400),
    ({"content": "x", "pages": []}, 400),
    ({"content": "x", "pages": ["not base64!"]}, 400),
    ({"content": "x", "pages": [base64.b64encode(b"GIF89a").decode()]}, 400),
])
def test_preview_pages_refuse_bad_requests(standin, body, status):
    answer = standin.admin("POST", "/attachments/previews", body)
    assert answer.status == status and answer.json()["errorCode"]


def test_preview_pages_need_an_activity_sharing_the_file(standin, room):
    url = upload(standin, room["room"].id, room["ada"][1], b"data")
    answer = standin.admin("POST", "/attachments/previews",
                           {"content": url, "pages": [base64.b64encode(png()).decode()]})
    assert answer.status == 404 and answer.json()["errorCode"] == 1404010


def test_admin_view_lists_sizes_and_digests_but_no_tokens(standin, room):
    data = os.urandom(64)
    url = upload(standin, room["room"].id, room["ada"][1], data)
    view = standin.admin("GET", "/attachments")
    assert view.status == 200
    [content] = view.json()["contents"]
    assert content["size"] == 64 and content["sha256"] == hashlib.sha256(data).hexdigest()
    assert content["room"] == room["room"].id
    [session] = view.json()["sessions"]
    assert session["finished"] and session["content"] == content["id"]
    token = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["token"][0]
    assert token not in view.body.decode()
    assert standin.request("GET", "/admin/attachments").status == 401


def test_an_injected_transfer_failure_leaves_nothing_uploaded(standin, room):
    token = room["ada"][1]
    session = open_session(standin, space_url(standin, room["room"].id, token), token, 3)
    standin.fail(path_prefix=attachments.BASE + "/uploads/", host="127.0.0.2", status=503)
    assert call(standin, "PUT", session["uploadUrl"], body=b"abc").status == 503
    answer = call(standin, "POST", session["finishUploadUrl"], json_body={"size": 3}, token=token)
    assert answer.status == 409 and error_code(answer) == 1409010
    assert call(standin, "PUT", session["uploadUrl"], body=b"abc").status == 201
