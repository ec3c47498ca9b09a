"""Starts one stand-in per test session through run.py, as the client's
tests do, and resets it before each test."""

import http.client
import json
import os
import select
import ssl
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(os.path.dirname(HERE), "run.py")
sys.path.insert(0, os.path.dirname(HERE))

TIMEOUT = 10


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return "<Answer %d %r>" % (self.status, self.body[:200])


class Cloud:
    """A started stand-in and small helpers to call it."""

    def __init__(self, line, process):
        self.process = process
        self.port = line["port"]
        self.base_url = line["base_url"]
        self.transfer_base_url = line["transfer_base_url"]
        self.ca_file = line["ca_file"]
        self.admin_token = line["admin_token"]
        self.settings = line["settings"]
        self.ssl_context = ssl.create_default_context(cafile=self.ca_file)

    def connection(self, host="127.0.0.1"):
        return http.client.HTTPSConnection(host, self.port, timeout=TIMEOUT,
                                           context=self.ssl_context)

    def request(self, method, path, body=None, headers=None, json_body=None,
                host="127.0.0.1", token=None):
        """One request on a fresh connection; returns an Answer."""
        headers = dict(headers or {})
        if json_body is not None:
            body = json.dumps(json_body)
            headers.setdefault("Content-Type", "application/json")
        if token is not None:
            headers["Authorization"] = "Bearer " + token
        if isinstance(body, str):
            body = body.encode("utf-8")
        conn = self.connection(host)
        try:
            conn.request(method, path, body=body, headers=headers)
            resp = conn.getresponse()
            return Answer(resp.status, resp.headers, resp.read())
        finally:
            conn.close()

    def admin(self, method, path, json_body=None, body=None):
        return self.request(method, "/admin" + path, body=body, json_body=json_body,
                            headers={"X-Admin-Token": self.admin_token})

    def reset(self):
        assert self.admin("POST", "/reset").status == 200

    def add_user(self, email="ada@example.com", **extra):
        answer = self.admin("POST", "/users", dict(extra, email=email))
        assert answer.status == 200, answer
        return answer.json()

    def token_for(self, user, **extra):
        answer = self.admin("POST", "/tokens", dict(extra, user=user))
        assert answer.status == 200, answer
        return answer.json()

    def requests(self, **query):
        path = "/requests"
        if query:
            path += "?" + "&".join("%s=%s" % kv for kv in query.items())
        return self.admin("GET", path).json()["requests"]

    def fail(self, **rule):
        answer = self.admin("POST", "/failures", rule)
        assert answer.status == 200, answer
        return answer.json()["id"]


def start_cloud(*args, env=None, stderr=None):
    """Starts run.py and waits (bounded) for its settings line."""
    process = subprocess.Popen([sys.executable, RUN, "--port", "0", *args],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=stderr, env=env)
    deadline = time.monotonic() + TIMEOUT
    ready, _, _ = select.select([process.stdout], [], [], TIMEOUT)
    if not ready or time.monotonic() > deadline:
        process.kill()
        raise RuntimeError("localcloud did not start in time")
    line = process.stdout.readline()
    if not line:
        process.wait(TIMEOUT)
        raise RuntimeError("localcloud exited before listening")
    return Cloud(json.loads(line), process)


def stop_cloud(cloud):
    cloud.process.stdin.close()
    try:
        cloud.process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        cloud.process.kill()
        cloud.process.wait(TIMEOUT)


@pytest.fixture(scope="session")
def cloud_session():
    cloud = start_cloud()
    yield cloud
    stop_cloud(cloud)


@pytest.fixture
def cloud(cloud_session):
    """The session's stand-in, reset for this test."""
    cloud_session.reset()
    return cloud_session
