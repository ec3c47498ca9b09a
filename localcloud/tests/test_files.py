import hashlib
import os

import pytest


@pytest.fixture
def blob(cloud):
    data = bytes(range(256)) * 40
    assert cloud.admin("PUT", "/blobs/dir/file.bin", body=data).status == 200
    return data


@pytest.mark.parametrize("host", ["127.0.0.1", "127.0.0.2"])
def test_download_on_both_hosts(cloud, blob, host):
    answer = cloud.request("GET", "/files/dir/file.bin", host=host)
    assert answer.status == 200 and answer.body == blob
    assert answer.headers["Content-Length"] == str(len(blob))


def test_chunked_download_has_no_length(cloud, blob):
    answer = cloud.request("GET", "/files/dir/file.bin?chunked=1")
    assert answer.status == 200 and answer.body == blob
    assert answer.headers["Transfer-Encoding"] == "chunked"
    assert answer.headers.get("Content-Length") is None


@pytest.mark.parametrize("header,status,part", [
    ("bytes=0-9", 206, slice(0, 10)),
    ("bytes=10000-", 206, slice(10000, None)),
    ("bytes=-5", 206, slice(-5, None)),
    ("bytes=10230-99999", 206, slice(10230, None)),
    ("bytes=0-1,5-6", 200, slice(None)),
    ("bytes=10240-", 416, None),
    ("bytes=9-3", 416, None),
])
def test_ranges(cloud, blob, header, status, part):
    answer = cloud.request("GET", "/files/dir/file.bin", headers={"Range": header})
    assert answer.status == status
    if part is not None:
        assert answer.body == blob[part]
    if status == 206:
        start = part.indices(len(blob))[0]
        assert answer.headers["Content-Range"] == "bytes %d-%d/%d" % (
            start, len(blob[part]) + start - 1, len(blob))
    if status == 416:
        assert answer.headers["Content-Range"] == "bytes */%d" % len(blob)


@pytest.mark.parametrize("method", ["PUT", "POST"])
def test_upload_is_stored_and_readable_by_admin(cloud, method):
    data = os.urandom(3 * 1024 * 1024)
    answer = cloud.request(method, "/uploads/up.bin", body=data, host="127.0.0.2")
    assert answer.status == 201
    assert answer.json() == {"name": "up.bin", "size": len(data),
                             "sha256": hashlib.sha256(data).hexdigest()}
    assert cloud.admin("GET", "/blobs/up.bin").body == data
    assert cloud.request("GET", "/files/up.bin").body == data


def test_large_upload(cloud):
    data = b"\x5a" * (201 * 1024 * 1024)
    answer = cloud.request("PUT", "/uploads/big", body=data)
    assert answer.status == 201 and answer.json()["size"] == len(data)
    cloud.admin("DELETE", "/requests")
