"""The stand-in's HTTPS server: app factory, request recording, failure
injection, and the start-up that binds both loopback hosts and prints the
settings line.
"""

import argparse
import asyncio
import base64
import errno
import importlib
import json
import logging
import os
import shutil
import signal
import socket
import stat
import sys
import tempfile
import threading
import traceback

from aiohttp import web
from aiohttp.abc import AbstractAccessLogger

from . import tls
from .state import CloudState

log = logging.getLogger("localcloud")

HOST = "127.0.0.1"
TRANSFER_HOST = "127.0.0.2"
# Transfer tests move bodies of 200 MB and more.
CLIENT_MAX_SIZE = 512 * 1024 * 1024

# Service modules, each with setup(app, state). The optional ones come from
# elsewhere and may not exist yet.
MODULES = ["admin", "files", "identity", "registration", "attachments", "search", "avatars", "cobranding",
           "feedback"]
OPTIONAL_MODULES = ["eventchannel", "kms", "conversation", "flags", "retention", "convadmin",
                    "meetings", "notes", "callhistory", "voicemail", "integrations",
                    "teams", "people", "presence", "flagadmin"]


def _is_admin_path(path):
    return path == "/admin" or path.startswith("/admin/")


def _local_host(request):
    transport = request.transport
    sockname = transport.get_extra_info("sockname") if transport else None
    return sockname[0] if sockname else ""


def record_view(record):
    """The JSON form of a recorded request for /admin/requests."""
    out = {k: v for k, v in record.items() if k != "body"}
    body = record["body"]
    try:
        out["body"] = body.decode("utf-8")
    except UnicodeDecodeError:
        out["body"] = base64.b64encode(body).decode("ascii")
        out["body_base64"] = True
    return out


def _headers_dict(request):
    headers = {}
    for name, value in request.headers.items():
        headers[name] = headers[name] + ", " + value if name in headers else value
    return headers


def rule_matches(rule, request, host):
    if rule.get("method") and rule["method"].upper() != request.method:
        return False
    if rule.get("host") and rule["host"] != host:
        return False
    paths = (request.rel_url.raw_path, request.path)
    if "path" in rule:
        return rule["path"] in paths
    return any(p.startswith(rule["path_prefix"]) for p in paths)


def _answer(status, text, headers, content_type="application/json"):
    if not any(k.lower() == "content-type" for k in headers):
        headers["Content-Type"] = content_type
    return web.Response(status=status, body=text.encode("utf-8"), headers=headers)


async def _apply_rule(rule, request):
    """Answers as the rule says; None when the rule only delays."""
    if rule.get("delay_ms"):
        await asyncio.sleep(rule["delay_ms"] / 1000.0)
    if rule.get("drop"):
        transport = request.transport
        if transport is not None:
            transport.abort()
        # Nothing more is written; the server cancels this handler once the
        # connection is gone.
        raise asyncio.CancelledError()
    answers = any(k in rule for k in ("status", "body", "retry_after", "redirect", "json",
                                      "non_json", "unauthorized"))
    if not answers:
        return None
    headers = dict(rule.get("headers") or {})
    if rule.get("unauthorized"):
        headers.setdefault("WWW-Authenticate", 'Bearer error="invalid_token"')
        return _answer(401, json.dumps({"message": "injected: invalid or expired token"}),
                       headers)
    if rule.get("non_json"):
        return _answer(rule.get("status", 200), "<html><body>injected: not JSON</body></html>",
                       headers, "text/html")
    if "json" in rule:
        return _answer(rule.get("status", 200), json.dumps(rule["json"]), headers)
    if "redirect" in rule:
        redirect = rule["redirect"]
        headers["Location"] = redirect["location"]
        return web.Response(status=redirect["status"], headers=headers)
    if "retry_after" in rule:
        headers["Retry-After"] = str(rule["retry_after"])
        status = rule.get("status", 429)
    else:
        status = rule.get("status", 200 if "body" in rule else 500)
    if "body" in rule:
        body = rule["body"]
    else:
        body = json.dumps({"message": "injected failure"})
    if not any(k.lower() == "content-type" for k in headers):
        headers["Content-Type"] = "application/json"
    return web.Response(status=status, body=body.encode("utf-8"), headers=headers)


def _take_rule(state, request, host):
    for rule in state.failures:
        if rule_matches(rule, request, host):
            if rule["times"] > 0:
                rule["times"] -= 1
                if rule["times"] == 0:
                    state.failures.remove(rule)
            return rule
    return None


async def _guarded(request, handler):
    """Runs handler; any error becomes a JSON answer, never a crash."""
    try:
        return await handler(request)
    except web.HTTPException as exc:
        if exc.status < 400 or exc.content_type == "application/json":
            raise
        headers = {k: v for k, v in exc.headers.items()
                   if k.lower() not in ("content-type", "content-length")}
        return web.json_response({"message": exc.reason}, status=exc.status,
                                 headers=headers)
    except (asyncio.CancelledError, ConnectionError):
        raise
    except Exception:
        log.error("handler error on %s %s\n%s", request.method, request.path,
                  traceback.format_exc())
        return web.json_response({"message": "internal error"}, status=500)


def make_middleware(state):
    @web.middleware
    async def middleware(request, handler):
        if _is_admin_path(request.path):
            return await _guarded(request, handler)
        host = _local_host(request)
        record = {
            "method": request.method,
            "host": host,
            "path": request.rel_url.raw_path,
            "query": request.rel_url.raw_query_string,
            "headers": _headers_dict(request),
            "body": b"",
        }
        # Recorded before anything can fail, so refused and injected
        # requests show up too.
        state.requests.append(record)
        try:
            record["body"] = await request.read()
        except web.HTTPException as exc:
            return web.json_response({"message": exc.reason}, status=exc.status)
        rule = _take_rule(state, request, host)
        if rule is not None:
            answer = await _apply_rule(rule, request)
            if answer is not None:
                return answer
            extra = rule.get("headers")
            response = await _guarded(request, handler)
            if extra and not response.prepared:
                response.headers.update(extra)
            return response
        return await _guarded(request, handler)

    return middleware


def create_app(state):
    app = web.Application(client_max_size=CLIENT_MAX_SIZE,
                          middlewares=[make_middleware(state)])
    app["state"] = state
    for name in MODULES:
        importlib.import_module("." + name, __package__).setup(app, state)
    for name in OPTIONAL_MODULES:
        try:
            module = importlib.import_module("." + name, __package__)
        except ModuleNotFoundError as exc:
            if exc.name != __package__ + "." + name:
                raise
            continue
        module.setup(app, state)
    return app


class _AccessLogger(AbstractAccessLogger):
    # Method, path and status only: queries and headers may carry codes and
    # tokens.
    def log(self, request, response, time):
        self.logger.info("%s %s %s", request.method, request.path, response.status)


def _bind_pair(port, attempts=20):
    """Binds 127.0.0.1 and 127.0.0.2 on one port number (a free one when
    port is 0)."""
    last = None
    for _ in range(attempts if port == 0 else 1):
        first = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        second = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            for s in (first, second):
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            first.bind((HOST, port))
            chosen = first.getsockname()[1]
            second.bind((TRANSFER_HOST, chosen))
            first.listen(128)
            second.listen(128)
            return first, second
        except OSError as exc:
            first.close()
            second.close()
            last = exc
            if exc.errno != errno.EADDRINUSE:
                raise
    raise last


def _watch_stdin(loop, stop):
    """Stops the server when stdin closes, so a dying parent takes it along.
    Only pipes, sockets and terminals are watched: /dev/null or a file would
    end at once."""
    try:
        mode = os.fstat(sys.stdin.fileno()).st_mode
    except (OSError, ValueError, AttributeError):
        return
    if not (stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or sys.stdin.isatty()):
        return

    fd = sys.stdin.fileno()

    # os.read, not sys.stdin: a daemon thread blocked inside the buffered
    # reader aborts the interpreter at exit.
    def reader():
        try:
            while os.read(fd, 65536):
                pass
        except (OSError, ValueError):
            pass
        loop.call_soon_threadsafe(stop.set)

    threading.Thread(target=reader, daemon=True).start()


async def serve(port, run_dir):
    first, second = _bind_pair(port)
    port = first.getsockname()[1]
    ssl_context, ca_file = tls.prepare(run_dir)
    state = CloudState(base_url="https://%s:%d" % (HOST, port),
                       transfer_base_url="https://%s:%d" % (TRANSFER_HOST, port),
                       ca_file=ca_file, run_dir=run_dir)
    app = create_app(state)
    runner = web.AppRunner(app, access_log_class=_AccessLogger,
                           access_log=log if log.isEnabledFor(logging.INFO) else None)
    await runner.setup()
    for sock in (first, second):
        await web.SockSite(runner, sock, ssl_context=ssl_context,
                           shutdown_timeout=1.0).start()

    line = {
        "port": port,
        "base_url": state.base_url,
        "transfer_base_url": state.transfer_base_url,
        "ca_file": ca_file,
        "admin_token": state.admin_token,
        "settings": dict(state.settings, ca_file=ca_file),
    }
    # Handlers first: a parent may send SIGTERM as soon as it reads the line.
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()
    _watch_stdin(loop, stop)
    await stop.wait()
    try:
        await asyncio.wait_for(runner.cleanup(), 5)
    except asyncio.TimeoutError:
        pass


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Local stand-in of the cloud service (HTTPS on 127.0.0.1 "
                    "and 127.0.0.2).")
    parser.add_argument("--port", type=int, default=0,
                        help="port to listen on (default 0: a free one)")
    parser.add_argument("--run-dir",
                        help="folder that keeps the certificate authority between "
                             "runs (default: a fresh temporary folder, removed at exit)")
    parser.add_argument("--verbose", action="store_true",
                        help="log each request (method, path, status) to stderr")
    args = parser.parse_args(argv)

    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING,
                        stream=sys.stderr, format="localcloud: %(message)s")
    if args.run_dir:
        run_dir = os.path.abspath(args.run_dir)
        os.makedirs(run_dir, mode=0o700, exist_ok=True)
        temporary = False
    else:
        run_dir = tempfile.mkdtemp(prefix="localcloud-")
        temporary = True
    try:
        asyncio.run(serve(args.port, run_dir))
    finally:
        if temporary:
            shutil.rmtree(run_dir, ignore_errors=True)
    return 0
