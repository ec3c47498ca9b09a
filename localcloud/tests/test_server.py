import json
import os
import socket
import ssl
import subprocess
import sys

import pytest

from conftest import RUN, TIMEOUT, start_cloud, stop_cloud


def test_start_line_names_both_hosts_and_the_ca(cloud):
    assert cloud.base_url == "https://127.0.0.1:%d" % cloud.port
    assert cloud.transfer_base_url == "https://127.0.0.2:%d" % cloud.port
    assert os.path.isabs(cloud.ca_file)
    assert cloud.settings["ca_file"] == cloud.ca_file
    assert len(cloud.admin_token) >= 20


@pytest.mark.parametrize("host", ["127.0.0.1", "127.0.0.2", "localhost"])
def test_certificate_verifies_for_each_name(cloud, host):
    context = ssl.create_default_context(cafile=cloud.ca_file)
    with socket.create_connection(("127.0.0.1" if host == "localhost" else host,
                                   cloud.port), timeout=TIMEOUT) as raw:
        with context.wrap_socket(raw, server_hostname=host) as tls:
            assert tls.version() in ("TLSv1.2", "TLSv1.3")


def test_certificate_is_refused_without_the_ca(cloud):
    context = ssl.create_default_context()
    with socket.create_connection(("127.0.0.1", cloud.port), timeout=TIMEOUT) as raw:
        with pytest.raises(ssl.SSLCertVerificationError):
            context.wrap_socket(raw, server_hostname="127.0.0.1")


def test_run_dir_keeps_the_ca_and_client_identity_across_starts(tmp_path):
    first = start_cloud("--run-dir", str(tmp_path))
    try:
        with open(first.ca_file, "rb") as f:
            ca = f.read()
        for private in ("ca-key.pem", "server-key.pem", "client.json"):
            assert os.stat(tmp_path / private).st_mode & 0o077 == 0
    finally:
        stop_cloud(first)
    second = start_cloud("--run-dir", str(tmp_path))
    try:
        with open(second.ca_file, "rb") as f:
            assert f.read() == ca
        assert second.settings["clientId"] == first.settings["clientId"]
        assert second.settings["clientSecret"] == first.settings["clientSecret"]
        assert second.request("GET", "/nothing-here").status == 404
    finally:
        stop_cloud(second)


def test_temporary_run_dir_is_removed_and_stdin_close_stops_it():
    cloud = start_cloud()
    run_dir = os.path.dirname(cloud.ca_file)
    assert os.path.isdir(run_dir)
    stop_cloud(cloud)
    assert cloud.process.returncode == 0
    assert not os.path.exists(run_dir)


def test_sigterm_stops_it():
    cloud = start_cloud()
    cloud.process.terminate()
    assert cloud.process.wait(TIMEOUT) == 0


def test_busy_port_is_reported():
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    try:
        process = subprocess.run(
            [sys.executable, RUN, "--port", str(holder.getsockname()[1])],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        assert process.returncode != 0
        assert process.stdout == b""
    finally:
        holder.close()


# Bad input gets the answer a real service gives, and the stand-in lives on.
BAD_INPUTS = [
    ("GET", "/no/such/path", None, {}, 404),
    ("POST", "/admin/users", "{not json", {"X-Admin-Token": "wrong"}, 401),
    ("POST", "/admin/users", "{not json", "admin", 400),
    ("POST", "/admin/users", "[1, 2]", "admin", 400),
    ("POST", "/admin/users", '{"email": 5}', "admin", 400),
    ("POST", "/admin/tokens", '{"user": "nobody@example.com"}', "admin", 404),
    ("POST", "/admin/failures", '{"status": 500}', "admin", 400),
    ("POST", "/admin/failures", '{"path": "/x", "redirect": {"status": 200}}', "admin", 400),
    ("POST", "/admin/failures", '{"path": "/x", "times": -1}', "admin", 400),
    ("GET", "/admin/no/such", None, "admin", 404),
    ("GET", "/admin/requests", None, {}, 401),
    ("GET", "/files/missing", None, {}, 404),
]


@pytest.mark.parametrize("method,path,body,headers,status", BAD_INPUTS)
def test_bad_input_gets_a_json_error(cloud, method, path, body, headers, status):
    if headers == "admin":
        headers = {"X-Admin-Token": cloud.admin_token}
    answer = cloud.request(method, path, body=body, headers=headers)
    assert answer.status == status
    assert "message" in answer.json()
    assert cloud.request("GET", "/files/missing").status == 404


def test_client_identity_from_the_environment():
    env = dict(os.environ, LOCALCLOUD_CLIENT_ID="C" + "ab" * 32,
               LOCALCLOUD_CLIENT_SECRET="cd" * 32)
    cloud = start_cloud(env=env)
    try:
        assert cloud.settings["clientId"] == "C" + "ab" * 32
        assert cloud.settings["clientSecret"] == "cd" * 32
    finally:
        stop_cloud(cloud)
