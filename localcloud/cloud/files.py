"""Blob download and upload addresses for transfer tests, on both hosts.

No bearer token is asked for: transfer addresses are pre-authorised, and the
tests check that the client sends none to hosts the catalogue does not name.
"""

import hashlib
import re

from aiohttp import web

from .state import json_error

CHUNK = 64 * 1024
_RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


def parse_range(header, size):
    """(start, end inclusive) for a single byte range; None to serve the
    whole body (no header, or forms not handled: several ranges); raises
    416 when the range cannot be satisfied."""
    if not header:
        return None
    match = _RANGE.match(header.strip())
    if not match:
        return None
    first, last = match.groups()
    if first == "" and last == "":
        return None
    if first == "":
        length = int(last)
        if length == 0:
            raise _unsatisfiable(size)
        return max(0, size - length), size - 1
    start = int(first)
    end = size - 1 if last == "" else min(int(last), size - 1)
    if start >= size or (last != "" and int(last) < start):
        raise _unsatisfiable(size)
    return start, end


def _unsatisfiable(size):
    exc = json_error(web.HTTPRequestRangeNotSatisfiable, "range not satisfiable")
    exc.headers["Content-Range"] = "bytes */%d" % size
    return exc


def setup(app, state):
    async def download(request):
        data = state.blobs.get(request.match_info["name"])
        if data is None:
            raise json_error(web.HTTPNotFound, "no such file")
        status = 200
        headers = {"Accept-Ranges": "bytes",
                   "Content-Type": "application/octet-stream"}
        selected = parse_range(request.headers.get("Range"), len(data))
        if selected is not None:
            start, end = selected
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, len(data))
            data = memoryview(data)[start:end + 1]
            status = 206
        if request.query.get("chunked") == "1":
            response = web.StreamResponse(status=status, headers=headers)
            response.enable_chunked_encoding()
            await response.prepare(request)
            if request.method != "HEAD":
                for offset in range(0, len(data), CHUNK):
                    await response.write(bytes(data[offset:offset + CHUNK]))
            await response.write_eof()
            return response
        return web.Response(status=status, body=bytes(data), headers=headers)

    async def upload(request):
        name = request.match_info["name"]
        data = await request.read()
        state.blobs[name] = data
        return web.json_response({"name": name, "size": len(data),
                                  "sha256": hashlib.sha256(data).hexdigest()},
                                 status=201)

    app.router.add_get("/files/{name:.+}", download)
    app.router.add_put("/uploads/{name:.+}", upload)
    app.router.add_post("/uploads/{name:.+}", upload)
