import base64
import re
import time
import urllib.parse

import pytest

from conftest import start_cloud, stop_cloud

REFRESH_SCOPE = "mavrelorb:get_conversation Identity:SCIM teliq:kms teliq:all"
CLOUD_APPS_SCOPE = "mavrelorb:get_conversation Identity:SCIM teliq:all"
KMS_SCOPE = "teliq:kms"
OOB = "urn:ietf:wg:oauth:2.0:oob"
TOKEN = "/zorv/oauth2/v1/access_token"


def quote(text):
    # The client's data encoding: all but letters, digits and -._~.
    return urllib.parse.quote(text, safe="-._~")


def basic(client_id, secret):
    pair = (quote(client_id) + ":" + quote(secret)).encode()
    return "Basic " + base64.b64encode(pair).decode()


def authorize_path(cloud, email, **overrides):
    params = {"response_type": "code", "client_id": cloud.settings["clientId"],
              "redirect_uri": OOB, "state": "s1", "scope": REFRESH_SCOPE}
    params.update(overrides)
    query = "quarnKeepMeSignedInOption=1&" + "&".join(
        "%s=%s" % (k, quote(v)) for k, v in params.items())
    query += "&quarnService=teliq&email=" + quote(email)
    return "/zorv/oauth2/v1/authorize?" + query


def title(answer):
    return re.search(rb"<title>(.*?)</title>", answer.body).group(1).decode()


def form_post(cloud, fields, path=TOKEN + "?self_contained_token=true", auth="basic"):
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if auth == "basic":
        headers["Authorization"] = basic(cloud.settings["clientId"],
                                         cloud.settings["clientSecret"])
    elif auth is not None:
        headers["Authorization"] = auth
    body = "&".join("%s=%s" % (k, quote(v)) for k, v in fields)
    return cloud.request("POST", path, body=body, headers=headers)


def code_for(cloud, email="ada@example.com"):
    answer = cloud.request("GET", authorize_path(cloud, email))
    assert answer.status == 200
    return title(answer)


def exchange(cloud, code, **extra):
    fields = [("grant_type", "authorization_code"), ("code", code),
              ("redirect_uri", OOB), ("scope", REFRESH_SCOPE)]
    return form_post(cloud, fields, **extra)


def reduce(cloud, access_token, scope):
    return form_post(cloud, [
        ("grant_type", "urn:norvane:oauth:grant-type:scope-reduction"),
        ("token", access_token), ("scope", scope),
        ("client_id", cloud.settings["clientId"]),
        ("client_secret", cloud.settings["clientSecret"])], auth=None)


def refresh(cloud, refresh_token, scope=""):
    fields = [("grant_type", "refresh_token"), ("refresh_token", refresh_token)]
    if scope:
        fields.append(("scope", scope))
    return form_post(cloud, fields)


def test_settings_carry_the_broker_and_a_client_of_the_expected_form(cloud):
    s = cloud.settings
    assert s["authUrl"] == cloud.base_url + "/zorv/oauth2/v1/authorize?quarnKeepMeSignedInOption=1"
    assert s["tokenUrl"] == cloud.base_url + TOKEN + "?self_contained_token=true"
    assert s["tokenUrlForClientCredentials"] == cloud.base_url + TOKEN
    assert re.fullmatch("C[0-9a-f]{64}", s["clientId"])
    assert re.fullmatch("[0-9a-f]{64}", s["clientSecret"])


def test_sign_in_page_title_is_the_code_and_it_buys_a_token_once(cloud):
    cloud.add_user("ada@example.com")
    code = code_for(cloud)
    assert re.fullmatch("[A-Za-z0-9]{64}", code)
    answer = exchange(cloud, code)
    assert answer.status == 200
    token = answer.json()
    assert token["token_type"].lower() == "bearer"
    assert token["scope"] == REFRESH_SCOPE and token["expires_in"] > 0
    assert token["access_token"] and token["refresh_token"]
    assert answer.headers["Cache-Control"] == "no-store"
    again = exchange(cloud, code)
    assert again.status == 400 and again.json()["error"] == "invalid_grant"


def test_password_user_signs_in_through_the_form(cloud):
    cloud.add_user("bo@example.com", password="correct horse")
    path = authorize_path(cloud, "bo@example.com")
    page = cloud.request("GET", path)
    assert page.status == 200 and title(page) == "Sign in"
    assert b'type="password"' in page.body
    fields = dict(urllib.parse.parse_qsl(path.split("?", 1)[1]))
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    wrong = cloud.request("POST", "/zorv/oauth2/v1/authorize", headers=headers,
                          body=urllib.parse.urlencode(dict(fields, password="nope")))
    assert title(wrong) == "Sign in" and b"Wrong" in wrong.body
    right = cloud.request("POST", "/zorv/oauth2/v1/authorize", headers=headers,
                          body=urllib.parse.urlencode(dict(fields, password="correct horse")))
    assert exchange(cloud, title(right)).status == 200


def test_form_page_escapes_what_it_echoes(cloud):
    page = cloud.request("GET", authorize_path(cloud, '"><script>x</script>@example.com'))
    assert b"<script>x" not in page.body


@pytest.mark.parametrize("override", [
    {"client_id": "Cwrong"}, {"response_type": "token"},
    {"redirect_uri": "https://evil.example/cb"}, {"scope": "teliq:all admin:everything"},
])
def test_sign_in_requests_the_broker_refuses(cloud, override):
    cloud.add_user("ada@example.com")
    answer = cloud.request("GET", authorize_path(cloud, "ada@example.com", **override))
    assert answer.status == 400 and title(answer) == "Sign-in error"


def test_code_exchange_checks_client_and_redirect(cloud):
    cloud.add_user("ada@example.com")
    code = code_for(cloud)
    wrong = exchange(cloud, code, auth=basic(cloud.settings["clientId"], "0" * 64))
    assert wrong.status == 401 and wrong.json()["error"] == "invalid_client"
    assert exchange(cloud, code, auth=None).status == 401
    # a refused client does not use the code up
    assert exchange(cloud, code).status == 200
    bad_redirect = form_post(cloud, [("grant_type", "authorization_code"),
                                     ("code", code_for(cloud)),
                                     ("redirect_uri", "https://x.example/")])
    assert bad_redirect.status == 400 and bad_redirect.json()["error"] == "invalid_grant"


def test_general_token_reduces_to_cloud_apps_and_kms_tokens(cloud):
    cloud.add_user("ada@example.com")
    general = exchange(cloud, code_for(cloud)).json()
    apps = reduce(cloud, general["access_token"], CLOUD_APPS_SCOPE)
    kms = reduce(cloud, general["access_token"], KMS_SCOPE)
    assert apps.status == 200 and kms.status == 200
    assert apps.json()["scope"] == CLOUD_APPS_SCOPE and kms.json()["scope"] == KMS_SCOPE
    assert apps.json()["refresh_token"] != kms.json()["refresh_token"]
    # a reduced token cannot widen again
    widened = reduce(cloud, kms.json()["access_token"], CLOUD_APPS_SCOPE)
    assert widened.status == 400 and widened.json()["error"] == "invalid_scope"
    assert "scope" in widened.json()["error_description"]


def test_refresh_rotates_and_keeps_scope(cloud):
    cloud.add_user("ada@example.com")
    general = exchange(cloud, code_for(cloud)).json()
    kms = reduce(cloud, general["access_token"], KMS_SCOPE).json()
    first = refresh(cloud, kms["refresh_token"])
    assert first.status == 200
    assert first.json()["scope"] == KMS_SCOPE
    assert first.json()["refresh_token"] != kms["refresh_token"]
    assert first.json()["access_token"] != kms["access_token"]
    # the refresh token kept from sign-in still works for the next start
    assert refresh(cloud, kms["refresh_token"], KMS_SCOPE).status == 200
    assert refresh(cloud, first.json()["refresh_token"]).status == 200
    assert refresh(cloud, kms["refresh_token"], CLOUD_APPS_SCOPE).json()["error"] == "invalid_scope"


def test_expired_and_unknown_refresh_tokens_are_refused(cloud):
    cloud.add_user("ada@example.com")
    stale = cloud.token_for("ada@example.com", refresh_expires_in=0)
    expired = refresh(cloud, stale["refresh_token"])
    assert expired.status == 400 and expired.json()["error"] == "invalid_grant"
    assert "expired" in expired.json()["error_description"]
    unknown = refresh(cloud, "not-a-token")
    assert unknown.status == 400 and unknown.json()["error"] == "invalid_grant"
    live = cloud.token_for("ada@example.com")
    cloud.reset()
    assert refresh(cloud, live["refresh_token"]).status == 400


def test_client_credentials_token_has_no_refresh_token(cloud):
    answer = form_post(cloud, [("grant_type", "client_credentials"),
                               ("code", "client_credentials"), ("redirect_uri", OOB),
                               ("scope", CLOUD_APPS_SCOPE)], path=TOKEN)
    assert answer.status == 200
    token = answer.json()
    assert token["scope"] == CLOUD_APPS_SCOPE and "refresh_token" not in token
    # a client token is not a user's: it cannot be reduced
    assert reduce(cloud, token["access_token"], KMS_SCOPE).status == 400


@pytest.mark.parametrize("content_type,body,status,error", [
    ("application/json", '{"grant_type": "client_credentials"}', 400, "invalid_request"),
    ("application/x-www-form-urlencoded", "", 400, "invalid_request"),
    ("application/x-www-form-urlencoded", "grant_type=password", 400, "unsupported_grant_type"),
    ("application/x-www-form-urlencoded", "grant_type=authorization_code&code=x", 400, "invalid_grant"),
    ("application/x-www-form-urlencoded", "grant_type=%ff%fe", 400, "unsupported_grant_type"),
])
def test_bad_token_requests(cloud, content_type, body, status, error):
    headers = {"Content-Type": content_type,
               "Authorization": basic(cloud.settings["clientId"], cloud.settings["clientSecret"])}
    answer = cloud.request("POST", TOKEN, body=body, headers=headers)
    assert answer.status == status
    assert answer.headers["Content-Type"].startswith("application/json")
    assert answer.json()["error"] == error


def test_verbose_log_shows_no_code_token_or_secret(tmp_path):
    log_path = tmp_path / "stderr.txt"
    with open(log_path, "wb") as log:
        cloud = start_cloud("--verbose", stderr=log)
        try:
            cloud.add_user("ada@example.com")
            code = code_for(cloud)
            token = exchange(cloud, code).json()
            refreshed = refresh(cloud, token["refresh_token"]).json()
            cloud.request("GET", "/v1/region?access_token=" + token["access_token"])
        finally:
            stop_cloud(cloud)
    text = log_path.read_text()
    assert "/zorv/oauth2/v1/access_token" in text
    for secret in (code, token["access_token"], token["refresh_token"],
                   refreshed["access_token"], cloud.settings["clientSecret"]):
        assert secret not in text
