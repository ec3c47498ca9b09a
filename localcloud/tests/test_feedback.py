"""Feedback: log upload address, the upload at its capability address, the
metadata, the help-desk links and the room device's log request."""

import base64
import urllib.parse

import pytest

from cloud import feedback

URL = feedback.FENNOX_BASE + "/logs/url"
META = feedback.FENNOX_BASE + "/logs/meta"
DESK = feedback.CONVERSATION_BASE + "/users/deskFeedbackUrl"
SUPPORT = feedback.CONVERSATION_BASE + "/users/deskSupportUrl"


@pytest.fixture
def token(cloud):
    user = cloud.add_user("ada@example.com")
    return cloud.token_for(user["id"])["access_token"]


def upload_address(cloud, token, name="abc_FB.zip"):
    answer = cloud.request("POST", URL, json_body={"file": name}, token=token)
    assert answer.status == 200, answer
    return answer.json()


def test_an_upload_goes_to_its_capability_address_and_takes_its_metadata(cloud, token):
    given = upload_address(cloud, token)
    assert given["logFilename"].endswith("_abc_FB.zip")
    url = urllib.parse.urlsplit(given["tempURL"])
    assert url.hostname == "127.0.0.2"
    path = url.path + "?" + url.query
    # Metadata before the bytes is refused.
    body = {"data": [{"key": "feedbackId", "value": "f1"}], "filename": given["logFilename"]}
    early = cloud.request("POST", META, json_body=body, token=token)
    assert early.status == 409 and early.json()["errorCode"] == 1409090
    for bad in (url.path, path.replace("token=", "token=x")):
        answer = cloud.request("PUT", bad, body=b"PK", host="127.0.0.2")
        assert answer.status == 403 and answer.json()["errorCode"] == 1403090
    assert cloud.request("PUT", path, body=b"PK\x03\x04zip", host="127.0.0.2").status == 201
    assert cloud.request("POST", META, json_body=body, token=token).status == 200
    listed = cloud.admin("GET", "/feedback").json()["uploads"]
    assert len(listed) == 1
    assert listed[0]["file"] == "abc_FB.zip" and listed[0]["size"] == 7
    assert base64.b64decode(listed[0]["bodyBase64"]) == b"PK\x03\x04zip"
    assert listed[0]["metadata"] == {"feedbackId": "f1"}
    # Nothing is recorded with a token.
    puts = [r for r in cloud.requests() if r["path"].startswith(feedback.UPLOAD_PATH)]
    assert len(puts) == 3 and not any("Authorization" in r["headers"] for r in puts)


def test_another_users_log_file_is_not_found(cloud, token):
    given = upload_address(cloud, token)
    other = cloud.token_for(cloud.add_user("bob@example.com")["id"])["access_token"]
    answer = cloud.request("POST", META, token=other,
                           json_body={"data": [], "filename": given["logFilename"]})
    assert answer.status == 404 and answer.json()["errorCode"] == 1404090


@pytest.mark.parametrize("path,body", [
    (URL, {"file": "../x"}), (URL, {"file": ""}), (URL, {"file": 3}), (URL, {}),
    (META, {"filename": "x"}), (META, {"filename": "x", "data": [{"key": "a"}]}),
    (META, {"filename": "x", "data": [{"key": "a", "value": 1}]}),
    (DESK, {"feedbackId": "f"}), (DESK, {"feedbackId": "f", "languageCode": "en", "appType": "d",
                                         "appVersion": "1", "vantorId": 7}),
])
def test_malformed_bodies_are_refused(cloud, token, path, body):
    answer = cloud.request("POST", path, json_body=body, token=token)
    assert answer.status == 400 and answer.json()["errorCode"] == 1400090


@pytest.mark.parametrize("method,path", [
    ("POST", URL), ("POST", META), ("POST", DESK), ("GET", SUPPORT),
    ("POST", feedback.TESSIL_BASE + "/spaces/d1/actions/request-logs/invoke"),
])
def test_every_route_needs_a_token(cloud, method, path):
    assert cloud.request(method, path, json_body={}).status == 401


def test_help_desk_links_and_device_log_requests_are_answered_and_recorded(cloud, token):
    answer = cloud.request("POST", DESK, token=token, json_body={
        "feedbackId": "f1", "languageCode": "de", "appType": "desktop", "appVersion": "1.2"})
    assert answer.status == 200 and answer.json()["url"].startswith(feedback.HELP_DESK)
    support = cloud.request("GET", SUPPORT, token=token)
    assert support.status == 200 and support.json()["url"].endswith("lang=en")
    device = cloud.request("POST", feedback.TESSIL_BASE + "/spaces/d1/actions/request-logs/invoke",
                           token=token, json_body={"feedbackId": "f1", "vantorUrl": "v",
                                                   "callStart": "s"})
    assert device.status == 200
    listed = cloud.admin("GET", "/feedback").json()
    assert [link["kind"] for link in listed["links"]] == ["feedback", "support"]
    assert listed["deviceRequests"][0]["device"] == "d1"
    cloud.reset()
    assert cloud.admin("GET", "/feedback").json() == {"uploads": [], "links": [], "deviceRequests": []}
