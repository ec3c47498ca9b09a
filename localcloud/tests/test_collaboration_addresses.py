"""The device record and the start line's settings point the calendar,
call-history, voicemail, notes and integrations clients at the stand-in's
routes, and failure rules reach those routes."""

import http.client
import urllib.parse

import pytest

from cloud import registration

# (where the address comes from, its name, method, path the client joins to it)
ROUTES = [
    ("record", "calendarServiceUrl", "GET", "/calendarEvents?offset=0&max=100"),
    ("record", "calendarServiceUrl", "GET", "/calendarEvents/4d8b1f0e-0000-4000-8000-000000000000"),
    ("record", "stravenServiceUrl", "GET", "history/userSessions?from=1970-01-01T00:00:00.000Z"),
    ("record", "voicemailServiceUrl", "GET", "vmInfo/"),
    ("settings", "notesServiceUrl", "GET", "/tasks/me"),
    ("settings", "notesServiceUrl", "POST", "/tasks"),
    ("settings", "integrationsServiceUrl", "GET", "integrations/rooms/x"),
    ("settings", "integrationsServiceUrl", "DELETE", "integrations/webhook/x"),
]


def join(base, path):
    if base.endswith("/") and path.startswith("/"):
        return base + path[1:]
    if not base.endswith("/") and not path.startswith(("/", "?")):
        return base + "/" + path
    return base + path


def address(cloud, token, source, name):
    if source == "settings":
        return cloud.settings[name]
    answer = cloud.request("POST", registration.GOLTRY_BASE + "/devices", json_body={},
                           token=token)
    return answer.json()["services"][name]


@pytest.fixture
def ada(cloud):
    user = cloud.add_user("ada@example.com")
    return user, cloud.token_for(user["id"])["access_token"]


@pytest.mark.parametrize("source,name,method,path", ROUTES)
def test_addresses_reach_the_services(cloud, ada, source, name, method, path):
    _, token = ada
    url = urllib.parse.urlsplit(join(address(cloud, token, source, name), path))
    assert url.hostname == "127.0.0.1"
    target = url.path + ("?" + url.query if url.query else "")
    assert cloud.request(method, target, json_body={}).status == 401
    assert cloud.request(method, target, json_body={}, token=token).status != 405


@pytest.mark.parametrize("rule,status", [
    ({"unauthorized": True}, 401),
    ({"status": 503}, 503),
    ({"json": ["not", "an", "object"]}, 200),
    ({"non_json": True}, 200),
])
@pytest.mark.parametrize("source,name,method,path", [r for r in ROUTES if r[2] == "GET"][::2])
def test_failure_rules_answer_once_then_the_service(cloud, ada, source, name, method, path,
                                                    rule, status):
    _, token = ada
    url = urllib.parse.urlsplit(join(address(cloud, token, source, name), path))
    target = url.path + ("?" + url.query if url.query else "")
    cloud.fail(path=url.path, **rule)
    first = cloud.request(method, target, token=token)
    second = cloud.request(method, target, token=token)
    assert first.status == status
    assert second.status in (200, 404) and second.json() is not None


def test_a_dropped_connection_then_the_answer(cloud, ada):
    _, token = ada
    path = urllib.parse.urlsplit(cloud.settings["notesServiceUrl"]).path + "/tasks/me"
    cloud.fail(path=path, drop=True)
    with pytest.raises((http.client.HTTPException, ConnectionError)):
        cloud.request("GET", path, token=token)
    assert cloud.request("GET", path, token=token).json() == []


@pytest.mark.parametrize("name", ["calendarServiceUrl", "stravenServiceUrl",
                                  "voicemailServiceUrl"])
def test_catalogue_services_answer_their_ping(cloud, ada, name):
    _, token = ada
    url = urllib.parse.urlsplit(join(address(cloud, token, "record", name), "ping"))
    answer = cloud.request("GET", url.path)
    assert answer.status == 200 and answer.json()["message"] == "Healthy"
