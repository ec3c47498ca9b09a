"""A stand-in served from a thread of the test process, on both loopback
hosts like run.py, so tests can also reach its stores directly: rooms,
activities and keys are made there instead of through the client's
protocols. Requests go over HTTPS as usual (conftest.Cloud)."""

import asyncio
import shutil
import tempfile
import threading
import uuid

import pytest
from aiohttp import web

from cloud import convstore, kms, server, tls
from cloud.state import CloudState
from conftest import TIMEOUT, Cloud


class InProcessCloud(Cloud):
    def __init__(self):
        self.run_dir = tempfile.mkdtemp(prefix="localcloud-test-")
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        line = self.call(self._start())
        super().__init__(line, None)

    async def _start(self):
        first, second = server._bind_pair(0)
        port = first.getsockname()[1]
        ssl_context, ca_file = tls.prepare(self.run_dir)
        self.state = CloudState(base_url="https://%s:%d" % (server.HOST, port),
                                transfer_base_url="https://%s:%d" % (server.TRANSFER_HOST, port),
                                ca_file=ca_file, run_dir=self.run_dir)
        self.app = server.create_app(self.state)
        self.runner = web.AppRunner(self.app)
        await self.runner.setup()
        for sock in (first, second):
            await web.SockSite(self.runner, sock, ssl_context=ssl_context,
                               shutdown_timeout=0.5).start()
        return {"port": port, "base_url": self.state.base_url,
                "transfer_base_url": self.state.transfer_base_url, "ca_file": ca_file,
                "admin_token": self.state.admin_token, "settings": self.state.settings}

    def call(self, coro):
        """Runs a coroutine on the server's loop; its result (bounded wait)."""
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(TIMEOUT)

    def do(self, fn, *args, **kwargs):
        """Runs fn on the server's loop, so stores are never touched while a
        request is being handled."""
        async def wrapped():
            return fn(*args, **kwargs)
        return self.call(wrapped())

    def stop(self):
        self.call(self.runner.cleanup())
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(TIMEOUT)
        shutil.rmtree(self.run_dir, ignore_errors=True)

    # -- direct access ----------------------------------------------------

    @property
    def store(self):
        return convstore.store_of(self.app)

    def user(self, email):
        """A user and a REST token for them."""
        user = self.add_user(email)
        return user, self.token_for(user["id"])["access_token"]

    def room(self, creator, *members):
        return self.do(self.store.create_room, creator["id"], [m["id"] for m in members])

    def key(self, owner, authorised=()):
        """A key of the key service, bound to a resource the given users are
        authorised on (the owner always); its JWK (a dict) and URI."""
        def make():
            service = kms.service_of(self.app)
            status, made = service.create_keys(owner["id"], {"count": 1})
            uri = made["keys"][0]["uri"]
            service.create_resource(owner["id"], {"keyUris": [uri],
                                                  "userIds": [u["id"] for u in authorised]})
            return uri, made["keys"][0]["jwk"]
        uri, key = self.do(make)
        return {"uri": uri, "jwk": key}

    def activity(self, room, actor, verb, obj, key_uri=None):
        def make():
            activity = self.store.add_activity(room, actor["id"], verb, obj,
                                               client_temp_id=str(uuid.uuid4()),
                                               encryption_key_url=key_uri)
            return activity
        return self.do(make)


@pytest.fixture(scope="session")
def standin_session():
    cloud = InProcessCloud()
    yield cloud
    cloud.stop()


@pytest.fixture
def standin(standin_session):
    """The in-process stand-in, reset for this test."""
    standin_session.reset()
    return standin_session
