"""The device record points the files, search and avatar services at the
stand-in's routes: each answers there (refusing a missing token rather than
not knowing the path)."""

import urllib.parse

import pytest

from cloud import registration


@pytest.mark.parametrize("key,method,path", [
    ("filesServiceUrl", "POST", "/spaces/none/upload_sessions"),
    ("brenlowFilesServiceUrl", "POST", "/spaces/none/upload_sessions"),
    ("nabrelServiceUrl", "POST", "directory"),
    ("nabrelServiceUrl", "POST", "search"),
    ("avatarServiceUrl", "POST", "profiles/urls"),
    ("avatarServiceUrl", "POST", "profile"),
    ("conversationServiceUrl", "PUT", "conversations/none/space"),
])
def test_registered_addresses_reach_the_services(cloud, key, method, path):
    user = cloud.add_user("ada@example.com")
    token = cloud.token_for(user["id"])["access_token"]
    answer = cloud.request("POST", registration.GOLTRY_BASE + "/devices", json_body={},
                           token=token)
    base = answer.json()["services"][key]
    url = urllib.parse.urlsplit(base.rstrip("/") + "/" + path.lstrip("/"))
    assert url.hostname == "127.0.0.1"
    assert cloud.request(method, url.path).status == 401
