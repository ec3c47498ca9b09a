import base64
import http.client
import time

import pytest


def test_admin_calls_need_the_token(cloud):
    for headers in ({}, {"X-Admin-Token": "x" + cloud.admin_token}):
        answer = cloud.request("POST", "/admin/reset", headers=headers)
        assert answer.status == 401


def test_users_and_tokens(cloud):
    user = cloud.add_user("grace@example.com", name="Grace", password="pw")
    assert user["email"] == "grace@example.com" and user["name"] == "Grace"
    assert "password" not in user and "_password" not in user
    assert cloud.admin("POST", "/users", {"email": "GRACE@example.com"}).status == 409
    by_email = cloud.token_for("grace@example.com", expires_in=60)
    by_id = cloud.token_for(user["id"])
    assert by_email["expires_in"] == 60
    assert by_email["access_token"] != by_id["access_token"]
    assert by_email["refresh_token"]


def test_reset_forgets_users_tokens_requests_failures_and_blobs(cloud):
    cloud.add_user("a@example.com")
    cloud.fail(path="/files/b", status=500, times=0)
    cloud.admin("PUT", "/blobs/b", body=b"x")
    cloud.request("GET", "/anything")
    cloud.reset()
    assert cloud.requests() == []
    assert cloud.admin("POST", "/tokens", {"user": "a@example.com"}).status == 404
    assert cloud.request("GET", "/files/b").status == 404
    assert cloud.add_user("a@example.com")["email"] == "a@example.com"


def test_requests_are_recorded_in_order_with_filters(cloud):
    cloud.request("POST", "/one?x=1", body="hello", headers={"X-Thing": "a"})
    cloud.request("PUT", "/two/b", body=b"\xff\x00", host="127.0.0.2")
    cloud.admin("GET", "/requests")
    records = cloud.requests()
    assert [r["path"] for r in records] == ["/one", "/two/b"]
    one, two = records
    assert one["method"] == "POST" and one["query"] == "x=1"
    assert one["headers"]["X-Thing"] == "a" and one["body"] == "hello"
    assert one["host"] == "127.0.0.1" and two["host"] == "127.0.0.2"
    assert two["body_base64"] is True and base64.b64decode(two["body"]) == b"\xff\x00"
    assert [r["path"] for r in cloud.requests(host="127.0.0.2")] == ["/two/b"]
    assert [r["path"] for r in cloud.requests(path_prefix="/one")] == ["/one"]
    assert cloud.admin("DELETE", "/requests").status == 200
    assert cloud.requests() == []


def _get(cloud, path, **kw):
    return cloud.request("GET", path, **kw)


@pytest.mark.parametrize("rule,status,header,value,body", [
    ({"status": 503}, 503, None, None, None),
    ({"status": 200, "body": "{not json"}, 200, None, None, b"{not json"),
    ({"body": "<html>"}, 200, None, None, b"<html>"),
    ({"retry_after": 3}, 429, "Retry-After", "3", None),
    ({"status": 503, "retry_after": 7}, 503, "Retry-After", "7", None),
    ({"status": 500, "headers": {"X-Why": "test"}}, 500, "X-Why", "test", None),
    ({"redirect": {"status": 301, "location": "/files/b"}}, 301, "Location", "/files/b", None),
    ({"redirect": {"status": 302, "location": "https://127.0.0.2:1/x"}}, 302,
     "Location", "https://127.0.0.2:1/x", None),
    ({"redirect": {"status": 303, "location": "/a"}}, 303, "Location", "/a", None),
    ({"redirect": {"status": 307, "location": "/a"}}, 307, "Location", "/a", None),
    ({"redirect": {"status": 308, "location": "/a"}}, 308, "Location", "/a", None),
])
def test_injected_answers_replace_the_handler_once(cloud, rule, status, header, value, body):
    cloud.admin("PUT", "/blobs/b", body=b"real")
    cloud.fail(path="/files/b", **rule)
    answer = _get(cloud, "/files/b")
    assert answer.status == status
    if header:
        assert answer.headers[header] == value
    if body is not None:
        assert answer.body == body
    assert _get(cloud, "/files/b").body == b"real"
    assert len(cloud.requests(path_prefix="/files/b")) == 2


def test_rule_matching_by_method_prefix_host_and_times(cloud):
    cloud.admin("PUT", "/blobs/b", body=b"real")
    cloud.fail(method="POST", path="/files/b", status=500)
    cloud.fail(path_prefix="/files/", host="127.0.0.2", status=502, times=2)
    assert _get(cloud, "/files/b").status == 200
    assert [_get(cloud, "/files/b", host="127.0.0.2").status for _ in range(3)] == [502, 502, 200]
    cloud.fail(path="/files/b", status=500, times=0)
    assert [_get(cloud, "/files/b").status for _ in range(3)] == [500] * 3
    assert cloud.admin("DELETE", "/failures").status == 200
    assert _get(cloud, "/files/b").status == 200


def test_delay_alone_lets_the_handler_answer(cloud):
    cloud.admin("PUT", "/blobs/b", body=b"real")
    cloud.fail(path="/files/b", delay_ms=300, headers={"X-Added": "1"})
    started = time.monotonic()
    answer = _get(cloud, "/files/b")
    assert time.monotonic() - started >= 0.3
    assert answer.body == b"real" and answer.headers["X-Added"] == "1"


def test_drop_closes_without_an_answer_and_is_recorded(cloud):
    cloud.fail(path="/files/b", drop=True)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError)):
        _get(cloud, "/files/b")
    assert [r["path"] for r in cloud.requests()] == ["/files/b"]
    assert _get(cloud, "/files/b").status == 404
