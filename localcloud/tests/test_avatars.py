"""The avatar service: avatar addresses, default pictures, and the
self-avatar upload session."""

import json
import urllib.parse

import pytest

from cloud import avatars
from inprocess import standin, standin_session  # noqa: F401

URLS = avatars.BASE + "/profiles/urls"
PROFILE = avatars.BASE + "/profile"
PICTURE = avatars.solid_png(3, (1, 2, 3))


def split(url):
    parts = urllib.parse.urlsplit(url)
    return parts.hostname, parts.path + "?" + parts.query


def get(cloud, url, **kwargs):
    host, path = split(url)
    return cloud.request("GET", path, host=host, **kwargs)


def addresses(cloud, token, *wanted):
    answer = cloud.request("POST", URLS, token=token, json_body=[
        {"uuid": uid, "sizes": [size]} for uid, size in wanted])
    assert answer.status == 200, answer
    return answer.json()


def set_avatar(cloud, token, data):
    start = cloud.request("POST", PROFILE, token=token)
    assert start.status == 200, start
    session = start.json()
    host, path = split(session["url"])
    assert host == "127.0.0.2"
    assert cloud.request("PUT", path, body=data, host=host).status == 201
    return session, cloud.request("PUT", PROFILE + "/" + session["id"], token=token,
                                  json_body={"url": session["url"]})


def test_users_without_an_avatar_get_the_default_picture_in_each_size(standin):
    ada, token = standin.user("ada@example.com")
    found = addresses(standin, token, (ada["id"], "80"), (ada["id"], "240"),
                      ("00000000-0000-0000-0000-000000000000", "80"))
    assert set(found) == {ada["id"], "00000000-0000-0000-0000-000000000000"}
    for size in ("80", "240"):
        entry = found[ada["id"]][size]
        assert entry["defaultAvatar"] is True
        picture = get(standin, entry["url"])
        assert picture.status == 200 and picture.headers["Content-Type"] == "image/png"
        # The PNG header names the size asked for.
        assert int.from_bytes(picture.body[16:20], "big") == int(size)


def test_a_new_avatar_gets_new_addresses_that_serve_exactly_its_bytes(standin):
    ada, token = standin.user("ada@example.com")
    before = addresses(standin, token, (ada["id"], "80"))[ada["id"]]["80"]["url"]
    session, closed = set_avatar(standin, token, PICTURE)
    assert closed.status == 200
    found = addresses(standin, token, (ada["id"], "80"), (ada["id"], "240"))[ada["id"]]
    assert found["80"]["defaultAvatar"] is False and found["80"]["url"] != before
    for size in ("80", "240"):
        answer = get(standin, found[size]["url"])
        assert answer.status == 200 and answer.body == PICTURE
    # Another user sees the same addresses; a second picture moves them.
    _, bob_token = standin.user("bob@example.com")
    assert addresses(standin, bob_token, (ada["id"], "80"))[ada["id"]]["80"] == found["80"]
    set_avatar(standin, token, avatars.solid_png(4, (0, 0, 0)))
    assert addresses(standin, token, (ada["id"], "80"))[ada["id"]]["80"]["url"] != found["80"]["url"]
    # Transfers went without a bearer token.
    assert all("Authorization" not in r["headers"]
               for r in standin.requests(host="127.0.0.2"))


@pytest.mark.parametrize("body", [
    b"{", b"{}", json.dumps([{"uuid": "x"}]).encode(), json.dumps([{"uuid": "x", "sizes": []}]).encode(),
    json.dumps([{"uuid": "x", "sizes": [80]}]).encode(),
    json.dumps([{"uuid": "x", "sizes": ["big"]}]).encode(),
    json.dumps([{"uuid": 3, "sizes": ["80"]}]).encode(),
])
def test_malformed_address_requests_are_refused(standin, body):
    _, token = standin.user("ada@example.com")
    answer = standin.request("POST", URLS, body=body, token=token,
                             headers={"Content-Type": "application/json"})
    assert answer.status == 400 and answer.json()["errorCode"] == 1400030


def test_empty_address_request_gets_an_empty_answer(standin):
    _, token = standin.user("ada@example.com")
    answer = standin.request("POST", URLS, json_body=[], token=token)
    assert answer.status == 200 and answer.json() == {}


# Each case: what the upload puts (None: nothing), what the close sends,
# the expected status and error code.
@pytest.mark.parametrize("put,close_url,status,code", [
    (None, "session", 409, 1409030),
    (b"plain text", "session", 415, 1415030),
    (PICTURE, "other", 400, 1400030),
    (PICTURE, None, 400, 1400030),
])
def test_upload_session_rules(standin, put, close_url, status, code):
    _, token = standin.user("ada@example.com")
    session = standin.request("POST", PROFILE, token=token).json()
    if put is not None:
        host, path = split(session["url"])
        assert standin.request("PUT", path, body=put, host=host).status == 201
    body = {} if close_url is None else {
        "url": session["url"] if close_url == "session" else session["url"] + "x"}
    answer = standin.request("PUT", PROFILE + "/" + session["id"], json_body=body, token=token)
    assert answer.status == status and answer.json()["errorCode"] == code


def test_sessions_belong_to_their_user_and_take_no_upload_after_closing(standin):
    _, token = standin.user("ada@example.com")
    _, bob_token = standin.user("bob@example.com")
    session, closed = set_avatar(standin, token, PICTURE)
    assert closed.status == 200
    answer = standin.request("PUT", PROFILE + "/" + session["id"], token=bob_token,
                             json_body={"url": session["url"]})
    assert answer.status == 404 and answer.json()["errorCode"] == 1404030
    host, path = split(session["url"])
    answer = standin.request("PUT", path, body=PICTURE, host=host)
    assert answer.status == 409 and answer.json()["errorCode"] == 1409030
    assert standin.request("POST", PROFILE).status == 401


@pytest.mark.parametrize("mangle", [
    lambda p: p.replace("token=", "token=x"),
    lambda p: p.split("?")[0],
])
def test_picture_and_upload_addresses_need_their_token(standin, mangle):
    ada, token = standin.user("ada@example.com")
    default = addresses(standin, token, (ada["id"], "80"))[ada["id"]]["80"]["url"]
    session, _ = set_avatar(standin, token, PICTURE)
    own = addresses(standin, token, (ada["id"], "80"))[ada["id"]]["80"]["url"]
    fresh = standin.request("POST", PROFILE, token=token).json()["url"]
    for method, url in (("GET", default), ("GET", own), ("PUT", fresh)):
        host, path = split(url)
        answer = standin.request(method, mangle(path), host=host, body=b"" if method == "PUT" else None)
        assert answer.status == 403 and answer.json()["errorCode"] == 1403030
