import json
import time

import pytest

from cloud.registration import catalogue
from cloud.state import CloudState

from test_identity import (CLOUD_APPS_SCOPE, KMS_SCOPE, OOB, TOKEN, code_for, exchange,
                           form_post, reduce)

GOLTRY = "/goltry/api/v1"
FIRST_BODY = {
    "deviceType": "MAC", "userid": "tester@example.com", "localizedModel": "DESKTOP",
    "model": "DESKTOP", "name": "DESKTOP", "systemName": "DESKTOP", "systemVersion": "42",
    "clientAddress": "127.0.0.1", "countryCode": None, "regionCode": None,
    "capabilities": {"sdpSupported": False, "groupCallSupported": False},
}
RECORD_KEYS = [
    "userAppsServiceUrl", "conversationServiceUrl", "encryptionServiceUrl", "avatarServiceUrl",
    "fennoxServiceUrl", "calendarServiceUrl", "filesServiceUrl", "identityLookupServiceUrl",
    "miroltServiceUrl", "stravenServiceUrl", "vantorServiceUrl", "metricsServiceUrl",
    "proximityServiceUrl", "corrumServiceUrl", "roomServiceUrl", "brenlowFilesServiceUrl",
    "istrelServiceUrl", "swupgradeServiceUrl", "goltryServiceUrl", "nabrelServiceUrl",
    "yarrikDiscoveryServiceUrl", "oltrinServiceUrl", "boardServiceUrl", "tessilServiceUrl",
    "featureServiceUrl", "voicemailServiceUrl", "pravelServiceUrl", "aclServiceUrl",
    "retentionServiceUrl",
]
LINK_NAMES = [
    "userApps", "conversation", "encryption", "avatar", "fennox", "calendar", "files",
    "identityLookup", "mirolt", "straven", "vantor", "metrics", "proximity", "corrum", "room",
    "istrel", "swupgrade", "goltry", "nabrel", "yarrikDiscovery", "oltrin", "board", "tessil",
    "feature", "voicemail", "pravel", "acl-read", "acl-write", "retention", "deviceManagement",
]


def path_of(cloud, url):
    assert url.startswith(cloud.base_url + "/"), url
    return url[len(cloud.base_url):]


@pytest.fixture
def ada(cloud):
    user = cloud.add_user("ada@example.com")
    user["token"] = cloud.token_for(user["id"])["access_token"]
    return user


def register(cloud, token, body=FIRST_BODY):
    return cloud.request("POST", GOLTRY + "/devices", json_body=body, token=token)


def client_token(cloud):
    answer = form_post(cloud, [("grant_type", "client_credentials"),
                               ("code", "client_credentials"), ("redirect_uri", OOB),
                               ("scope", CLOUD_APPS_SCOPE)], path=TOKEN)
    return answer.json()["access_token"]


def test_settings_point_at_this_server(cloud):
    s = cloud.settings
    assert s["goltryUrl"] == cloud.base_url + GOLTRY
    assert s["regionUrl"] == cloud.base_url + "/v1/region"
    assert s["statusUri"] == cloud.base_url + "/index.json"
    assert s["incidentsUrl"] == cloud.base_url + "/incidents"
    assert sorted(s["serviceUrls"]) == sorted(RECORD_KEYS)


def test_region_lookup(cloud):
    answer = cloud.request("GET", "/v1/region")
    assert answer.status == 200
    body = answer.json()
    assert isinstance(body["countryCode"], str) and isinstance(body["regionCode"], str)


def test_first_registration_answers_the_device_record(cloud, ada):
    answer = register(cloud, ada["token"])
    assert answer.status == 200
    record = answer.json()
    assert record["userId"] == ada["id"]
    assert path_of(cloud, record["url"]).startswith(GOLTRY + "/devices/")
    assert record["webSocketUrl"].startswith("wss://127.0.0.1:%d/" % cloud.port)
    assert record["deviceType"] == "MAC" and record["systemVersion"] == "42"
    assert sorted(record["services"]) == sorted(RECORD_KEYS)
    links = record["serviceHostMap"]["serviceLinks"]
    assert sorted(links) == sorted(LINK_NAMES)
    for url in list(record["services"].values()) + list(links.values()):
        path_of(cloud, url)
    assert "127.0.0.2" not in json.dumps(record)
    assert record["services"]["goltryServiceUrl"] == cloud.base_url + GOLTRY + "/devices"
    assert record["services"]["featureServiceUrl"] == cloud.base_url + GOLTRY
    assert record["serviceHostMap"]["hostCatalog"] == {
        "127.0.0.1": [{"host": "127.0.0.1", "priority": 5, "ttl": 300}]}
    assert record["features"] == {"user": [], "developer": [], "entitlement": []}


def test_every_catalogue_address_answers_its_ping(cloud, ada):
    record = register(cloud, ada["token"]).json()
    for name, url in record["serviceHostMap"]["serviceLinks"].items():
        answer = cloud.request("GET", path_of(cloud, url).rstrip("/") + "/ping")
        assert answer.status == 200, name
        assert answer.json()["message"] == "Healthy" and answer.json()["serviceName"]


def test_reregistration_keeps_the_device_and_takes_the_new_record(cloud, ada):
    record = register(cloud, ada["token"]).json()
    record.pop("features")
    record.update(countryCode="US", regionCode="US-EAST", name="renamed")
    answer = cloud.request("PUT", path_of(cloud, record["url"]), json_body=record,
                           token=ada["token"])
    assert answer.status == 200
    again = answer.json()
    assert again["url"] == record["url"] and again["name"] == "renamed"
    assert again["countryCode"] == "US" and "features" in again
    # the fresh payload the client sends on its one retry is taken too
    retry = cloud.request("PUT", path_of(cloud, record["url"]), json_body=FIRST_BODY,
                          token=ada["token"])
    assert retry.status == 200 and retry.json()["url"] == record["url"]


def test_reregistration_of_unknown_or_foreign_device_is_404(cloud, ada):
    record = register(cloud, ada["token"]).json()
    bo = cloud.token_for(cloud.add_user("bo@example.com")["id"])["access_token"]
    for token, path in ((bo, path_of(cloud, record["url"])),
                        (ada["token"], GOLTRY + "/devices/00000000-0000-0000-0000-000000000000")):
        assert cloud.request("PUT", path, json_body=FIRST_BODY, token=token).status == 404


@pytest.mark.parametrize("case,status", [
    ("no token", 401), ("unknown token", 401), ("expired token", 401),
    ("key-service token", 401), ("client token", 403), ("not json", 400), ("array", 400),
])
def test_registration_refusals(cloud, ada, case, status):
    body, token, headers = json.dumps(FIRST_BODY), ada["token"], {}
    if case == "no token":
        token = None
    elif case == "unknown token":
        token = "x" * 43
    elif case == "expired token":
        token = cloud.token_for(ada["id"], expires_in=1)["access_token"]
        time.sleep(1.1)
    elif case == "key-service token":
        token = cloud.token_for(ada["id"], scope=KMS_SCOPE)["access_token"]
    elif case == "client token":
        token = client_token(cloud)
    elif case == "not json":
        body = "{oops"
    elif case == "array":
        body = "[]"
    answer = cloud.request("POST", GOLTRY + "/devices", body=body, token=token,
                           headers={"Content-Type": "application/json"})
    assert answer.status == status
    assert "message" in answer.json()
    if status == 401:
        assert answer.headers["WWW-Authenticate"].startswith("Bearer")


def test_user_settings_are_saved_read_deleted_and_returned_by_registration(cloud, ada):
    base = GOLTRY + "/features/users/" + ada["id"]
    t = ada["token"]
    one = {"type": "USER", "mutable": True, "key": "mention-notifications", "val": "true"}
    dev = {"type": "DEV", "mutable": True, "key": "dev-thing", "val": "1"}
    assert cloud.request("POST", base + "/user", json_body=one, token=t).json() == one
    assert cloud.request("POST", base + "/developer", json_body=dev, token=t).status == 200
    several = [{"type": "USER", "mutable": True, "key": "k%d" % i, "val": str(i)} for i in range(3)]
    answer = cloud.request("POST", base + "/toggles", json_body=several, token=t)
    assert answer.status == 200 and answer.json() == several
    got = cloud.request("GET", base + "/user/mention-notifications", token=t,
                        headers={"Cache-Control": "no-cache"})
    assert got.status == 200 and got.json()["val"] == "true"
    features = register(cloud, t).json()["features"]
    assert [x["key"] for x in features["user"]] == ["mention-notifications", "k0", "k1", "k2"]
    assert features["developer"] == [dev]
    assert cloud.request("DELETE", base + "/user/k1", token=t).status == 200
    assert cloud.request("GET", base + "/user/k1", token=t).status == 404
    assert cloud.request("DELETE", base + "/user/k1", token=t).status == 404


@pytest.mark.parametrize("method,suffix,body,status", [
    ("POST", "/user", {"key": "k"}, 400),
    ("POST", "/user", {"key": "k", "val": True}, 400),
    ("POST", "/toggles", {"key": "k", "val": "v"}, 400),
    ("POST", "/toggles", [{"key": 1, "val": "v"}], 400),
    ("POST", "/other", {"key": "k", "val": "v"}, 404),
    ("GET", "/user/missing", None, 404),
])
def test_bad_user_setting_requests(cloud, ada, method, suffix, body, status):
    path = GOLTRY + "/features/users/" + ada["id"] + suffix
    answer = cloud.request(method, path, json_body=body, token=ada["token"])
    assert answer.status == status


def test_user_settings_of_another_user_are_refused(cloud, ada):
    bo = cloud.add_user("bo@example.com")
    path = GOLTRY + "/features/users/" + bo["id"] + "/user"
    answer = cloud.request("POST", path, json_body={"key": "k", "val": "v"}, token=ada["token"])
    assert answer.status == 403


def test_activation_lookup(cloud):
    cloud.add_user("pw@example.com", password="secret")
    cloud.add_user("sso@example.com")
    token = client_token(cloud)
    path = "/fennox/admin/api/v1/users/activations"

    def lookup(email):
        answer = cloud.request("POST", path, token=token, json_body={
            "email": email, "reqId": "6c9c9f76-9a3c-4f0e-8c62-3b1b9b0e1d11"},
            headers={"X-Prelogin-UserId": "7f4e1c1a-1111-4222-8333-944445555666"})
        assert answer.status == 200
        return answer.json()

    assert lookup("pw@example.com")["hasPassword"] is True
    assert lookup("sso@example.com") == {"dirSync": False, "verificationEmailTriggered": False,
                                         "userCreated": False, "hasPassword": False, "sso": True}
    new = lookup("new@example.com")
    assert new["userCreated"] is True and new["verificationEmailTriggered"] is True
    assert lookup("new@example.com")["sso"] is True
    assert cloud.request("POST", path, json_body={"email": "x@example.com"}).status == 401
    assert cloud.request("POST", path, body="{", token=token,
                         headers={"Content-Type": "application/json"}).status == 400


def test_status_page(cloud):
    answer = cloud.request("GET", "/index.json")
    assert answer.status == 200
    doc = answer.json()
    assert isinstance(doc["status"]["description"], str)
    assert [c["id"] for c in doc["components"]] == cloud.settings["statusComponentIds"]
    assert all(c["status"] == "operational" for c in doc["components"])
    assert doc["incidents"] == []


def test_reachability_addresses(cloud):
    # The broker's bare address answers 2xx; the file-storage root answers 404.
    assert cloud.request("GET", "/zorv/oauth2/v1/authorize").status == 200
    assert cloud.request("GET", "/").status == 404


def test_whole_sign_in_road(cloud):
    """E-mail check with the client's token, sign-in page, code, reduced
    tokens, first registration with the cloud-apps token."""
    ada = cloud.add_user("ada@example.com")
    activation = cloud.request("POST", "/fennox/admin/api/v1/users/activations",
                               token=client_token(cloud),
                               json_body={"email": "ada@example.com", "reqId": "r"})
    assert activation.json()["sso"] is True
    general = exchange(cloud, code_for(cloud)).json()
    apps = reduce(cloud, general["access_token"], CLOUD_APPS_SCOPE).json()
    kms = reduce(cloud, general["access_token"], KMS_SCOPE).json()
    assert register(cloud, kms["access_token"]).status == 401
    record = register(cloud, apps["access_token"]).json()
    assert record["userId"] == ada["id"]
    assert record["webSocketUrl"].startswith("wss://")


def test_catalogue_takes_addresses_other_modules_registered():
    state = CloudState(base_url="https://127.0.0.1:9")
    state.services.update({"eventchannel": "wss://127.0.0.1:9/ws",
                           "kms": "https://127.0.0.1:9/keys",
                           "whiteboardRealtime": "wss://127.0.0.1:9/board"})
    services, links = catalogue(state)
    assert services["encryptionServiceUrl"] == links["encryption"] == "https://127.0.0.1:9/keys"
    assert services["whiteboardRealtime"] == links["whiteboardRealtime"] == "wss://127.0.0.1:9/board"
    assert "eventchannel" not in services and "eventchannel" not in links
    assert services["conversationServiceUrl"] == "https://127.0.0.1:9/conversation/api/v1/"
