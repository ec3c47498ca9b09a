"""Co-branding: the members the device record carries and the logos at
their capability addresses."""

import base64
import urllib.parse

import pytest

from cloud import avatars, registration

LOGO = avatars.solid_png(5, (10, 20, 30))
DEVICES = registration.GOLTRY_BASE + "/devices"
MEMBERS = ("partnerLogoUrl", "partnerCompanyName", "customerLogoUrl", "customerCompanyName",
           "supportProviderLogoUrl", "supportProviderCompanyName", "reportingSiteUrl", "helpUrl")


def register(cloud, token, body=None):
    answer = cloud.request("POST", DEVICES, json_body=body or {"deviceType": "DESKTOP"},
                           token=token)
    assert answer.status == 200, answer
    return answer.json()


@pytest.fixture
def token(cloud):
    user = cloud.add_user("ada@example.com")
    return cloud.token_for(user["id"])["access_token"]


def test_without_co_branding_the_record_has_none(cloud, token):
    record = register(cloud, token)
    assert not set(MEMBERS) & set(record)


def test_the_record_names_the_logos_served_at_capability_addresses(cloud, token):
    answer = cloud.admin("PUT", "/cobranding", {
        "partnerLogo": base64.b64encode(LOGO).decode(), "partnerCompanyName": "Partner Ltd",
        "helpUrl": "https://help.example.com/"})
    assert answer.status == 200, answer
    record = register(cloud, token)
    assert record["partnerCompanyName"] == "Partner Ltd"
    assert record["helpUrl"] == "https://help.example.com/"
    assert "customerLogoUrl" not in record
    url = urllib.parse.urlsplit(record["partnerLogoUrl"])
    assert url.hostname == "127.0.0.2"
    path = url.path + "?" + url.query
    logo = cloud.request("GET", path, host="127.0.0.2")
    assert logo.status == 200 and logo.body == LOGO
    assert logo.headers["Content-Type"] == "image/png"
    for bad in (url.path, path.replace("token=", "token=x")):
        answer = cloud.request("GET", bad, host="127.0.0.2")
        assert answer.status == 403 and answer.json()["errorCode"] == 1403040
    answer = cloud.request("GET", "/cobranding/logos/nope?token=x", host="127.0.0.2")
    assert answer.status == 404 and answer.json()["errorCode"] == 1404040
    # Cleared co-branding leaves a re-registration without it, although the
    # client sends its stored record back.
    assert cloud.admin("PUT", "/cobranding", {}).status == 200
    again = cloud.request("PUT", DEVICES + "/" + record["id"], json_body=record, token=token)
    assert again.status == 200
    assert not set(MEMBERS) & set(again.json())


@pytest.mark.parametrize("body", [
    {"partnerLogo": "not base64!"}, {"customerLogo": base64.b64encode(b"text").decode()},
    {"partnerCompanyName": 3}, {"somethingElse": "x"},
])
def test_bad_co_branding_is_refused(cloud, body):
    answer = cloud.admin("PUT", "/cobranding", body)
    assert answer.status == 400 and answer.json()["errorCode"] == 1400040
