"""The notes service: a room's and the user's own tasks, create, change,
delete, who sees them, and the keys they name."""

import pytest
from jwcrypto import jwe, jwk

from cloud import convstore, kms, notes
from inprocess import standin, standin_session  # noqa: F401

TASKS = notes.BASE + "/tasks"


def new_body(**fields):
    return dict({"title": None, "conversationId": None, "assigneeId": None, "dueDate": None,
                 "complete": False, "encryptionKeyUrl": None}, **fields)


@pytest.fixture
def world(standin):
    """Ada and Bob share a room whose resource at the key service lists both;
    Eve is in no room."""
    (ada, ada_token), (bob, bob_token), (eve, eve_token) = (
        standin.user(e) for e in ("ada@example.com", "bob@example.com", "eve@example.com"))
    room = standin.room(ada, bob)
    room_key = standin.key(ada, authorised=[bob])

    def bind():
        service = kms.service_of(standin.app)
        room.kms_resource_url = service.keys[room_key["uri"]]["resource"]
    standin.do(bind)
    return {"ada": (ada, ada_token), "bob": (bob, bob_token), "eve": (eve, eve_token),
            "room": room}


def create(standin, token, **fields):
    answer = standin.request("POST", TASKS, json_body=new_body(**fields), token=token)
    assert answer.status == 201, answer
    return answer.json()


def test_a_note_is_seen_by_creator_assignee_and_room_members_only(standin, world):
    (ada, ada_token), (bob, bob_token), (_, eve_token) = world["ada"], world["bob"], world["eve"]
    room = world["room"]
    key = standin.key(ada, authorised=[bob])
    note = create(standin, ada_token, title="sealed title", conversationId=room.id,
                  assigneeId=bob["id"], dueDate="2027-01-02T03:04:05.000Z",
                  encryptionKeyUrl=key["uri"])
    assert (note["creatorId"], note["assigneeId"], note["conversationId"], note["title"],
            note["dueDate"], note["complete"], note["encryptionKeyUrl"], note["type"]) == (
        ada["id"], bob["id"], room.id, "sealed title", "2027-01-02T03:04:05.000Z", False,
        key["uri"], "task")
    assert "completedAt" not in note and note["createdAt"] == note["updatedAt"]
    plain = create(standin, ada_token, title="mine", assigneeId=ada["id"])
    assert "conversationId" not in plain and "encryptionKeyUrl" not in plain

    def listed(path, token):
        answer = standin.request("GET", path, token=token)
        assert answer.status == 200, answer
        return [n["id"] for n in answer.json()]
    assert listed(TASKS + "?conversationId=" + room.id, bob_token) == [note["id"]]
    assert listed(TASKS + "/me", bob_token) == [note["id"]]
    assert listed(TASKS + "/me", ada_token) == [plain["id"]]
    assert listed(TASKS + "/me", eve_token) == []
    answer = standin.request("GET", TASKS + "?conversationId=" + room.id, token=eve_token)
    assert (answer.status, answer.json()["errorCode"]) == (404, convstore.NOT_FOUND)
    answer = standin.request("PATCH", TASKS + "/" + note["id"], json_body={"complete": True},
                             token=eve_token)
    assert (answer.status, answer.json()["errorCode"]) == (404, notes.NOT_FOUND)


@pytest.mark.parametrize("fields,status,code", [
    ({"complete": "false"}, 400, notes.BAD_REQUEST),
    ({"colour": "red"}, 400, notes.BAD_REQUEST),
    ({"title": 7}, 400, notes.BAD_REQUEST),
    ({"dueDate": "soon"}, 400, notes.BAD_REQUEST),
    ({"assigneeId": "00000000-0000-0000-0000-000000000000"}, 400, notes.BAD_REQUEST),
    ({"assigneeId": "eve", "conversationId": "room"}, 400, notes.BAD_REQUEST),
    ({"conversationId": "eve-room"}, 404, convstore.NOT_FOUND),
    ({"encryptionKeyUrl": kms.KEY_PREFIX + "missing"}, 404, notes.UNKNOWN_KEY),
    ({"encryptionKeyUrl": "eve-key"}, 403, notes.FORBIDDEN_KEY),
])
def test_bad_creations_are_refused(standin, world, fields, status, code):
    (_, ada_token), (eve, _) = world["ada"], world["eve"]
    values = {"eve": eve["id"], "room": world["room"].id,
              "eve-room": standin.room(eve).id, "eve-key": standin.key(eve)["uri"]}
    fields = {k: values.get(v, v) if isinstance(v, str) else v for k, v in fields.items()}
    answer = standin.request("POST", TASKS, json_body=new_body(**fields), token=ada_token)
    assert (answer.status, answer.json()["errorCode"]) == (status, code)
    assert standin.admin("GET", "/notes").json() == {"notes": []}


@pytest.mark.parametrize("body", [b"", b"{", b"[]", b'{"complete": false, "title": "x"'])
def test_malformed_bodies_are_refused(standin, world, body):
    _, token = world["ada"]
    answer = standin.request("POST", TASKS, body=body, token=token,
                             headers={"Content-Type": "application/json"})
    assert (answer.status, answer.json()["errorCode"]) == (400, notes.BAD_REQUEST)


def test_a_room_members_key_is_read_through_the_rooms_resource(standin, world):
    """The client lists the room's resource among a new note's readers: the
    room's members then read the note's key, others do not."""
    (ada, _), (_, bob_token), (_, eve_token) = world["ada"], world["bob"], world["eve"]
    room = world["room"]
    note_key = standin.key(ada)

    def list_room():
        service = kms.service_of(standin.app)
        resource = service.resources[service.keys[note_key["uri"]]["resource"]]
        service.add_authorisations(resource, [room.kms_resource_url])
    standin.do(list_room)
    create(standin, bob_token, conversationId=room.id, encryptionKeyUrl=note_key["uri"])
    answer = standin.request("POST", TASKS, json_body=new_body(encryptionKeyUrl=note_key["uri"]),
                             token=eve_token)
    assert (answer.status, answer.json()["errorCode"]) == (403, notes.FORBIDDEN_KEY)


@pytest.mark.parametrize("change,present,absent", [
    ({"title": "new"}, {"title": "new"}, ()),
    ({"assigneeId": None}, {}, ("assigneeId",)),
    ({"dueDate": None}, {}, ("dueDate",)),
    ({"dueDate": "2028-05-06T07:08:09.000Z"}, {"dueDate": "2028-05-06T07:08:09.000Z"}, ()),
    ({"complete": True}, {"complete": True}, ()),
])
def test_changes_are_answered_with_the_note(standin, world, change, present, absent):
    (ada, ada_token), (_, bob_token) = world["ada"], world["bob"]
    note = create(standin, ada_token, title="old", conversationId=world["room"].id,
                  assigneeId=ada["id"], dueDate="2027-01-01T00:00:00.000Z")
    answer = standin.request("PATCH", TASKS + "/" + note["id"], json_body=change, token=bob_token)
    assert answer.status == 200, answer
    changed = answer.json()
    assert {k: changed[k] for k in present} == present
    assert not set(absent) & set(changed)
    assert changed["updatedAt"] >= note["updatedAt"]
    assert ("completedAt" in changed) == bool(change.get("complete"))


def test_completion_is_dated_and_undone(standin, world):
    _, token = world["ada"]
    note = create(standin, token)
    path = TASKS + "/" + note["id"]
    done = standin.request("PATCH", path, json_body={"complete": True}, token=token).json()
    again = standin.request("PATCH", path, json_body={"complete": True}, token=token).json()
    undone = standin.request("PATCH", path, json_body={"complete": False}, token=token).json()
    assert done["completedAt"] == again["completedAt"]
    assert "completedAt" not in undone and undone["complete"] is False


@pytest.mark.parametrize("change", [{}, {"rank": 3}, {"complete": "yes"},
                                    {"assigneeId": "nobody"}, {"dueDate": 5}])
def test_bad_changes_change_nothing(standin, world, change):
    ada, token = world["ada"]
    note = create(standin, token, title="keep", assigneeId=ada["id"])
    answer = standin.request("PATCH", TASKS + "/" + note["id"], json_body=change, token=token)
    assert (answer.status, answer.json()["errorCode"]) == (400, notes.BAD_REQUEST)
    assert standin.request("GET", TASKS + "/me", token=token).json() == [note]


def test_a_deleted_note_is_gone(standin, world):
    (ada, ada_token), (_, bob_token) = world["ada"], world["bob"]
    room = world["room"]
    note = create(standin, ada_token, conversationId=room.id, assigneeId=ada["id"])
    path = TASKS + "/" + note["id"]
    answer = standin.request("DELETE", path, token=bob_token)
    assert answer.status == 204
    assert standin.request("GET", TASKS + "?conversationId=" + room.id, token=ada_token).json() == []
    assert standin.request("GET", TASKS + "/me", token=ada_token).json() == []
    for method, body in (("DELETE", None), ("PATCH", {"complete": True})):
        answer = standin.request(method, path, json_body=body, token=ada_token)
        assert (answer.status, answer.json()["errorCode"]) == (404, notes.NOT_FOUND)


@pytest.mark.parametrize("method,path", [("GET", TASKS + "/me"), ("GET", TASKS + "?conversationId=x"),
                                         ("POST", TASKS), ("DELETE", TASKS + "/x")])
def test_notes_need_a_users_token(standin, method, path):
    answer = standin.request(method, path, json_body=new_body())
    assert answer.status == 401 and "message" in answer.json()


def test_listing_a_room_needs_its_id(standin, world):
    _, token = world["ada"]
    answer = standin.request("GET", TASKS, token=token)
    assert (answer.status, answer.json()["errorCode"]) == (400, notes.BAD_REQUEST)


def test_seeded_notes_are_sealed_for_their_readers(standin, world):
    (ada, _), (bob, bob_token), (eve, _) = world["ada"], world["bob"], world["eve"]
    room = world["room"]
    answer = standin.admin("POST", "/notes", {"user": ada["id"], "generate": 3, "notes": [
        {"title": "Write report", "description": "by Friday", "room": room.id,
         "assignee": bob["email"], "dueDate": "2027-02-03T04:05:06.000Z"}]})
    assert answer.status == 200, answer
    first, *generated = answer.json()["notes"]
    assert len(generated) == 3 and all(n["assigneeId"] == ada["id"] for n in generated)
    assert [n["id"] for n in standin.request("GET", TASKS + "/me", token=bob_token).json()] == [
        first["id"]]
    assert "Write report" not in str(first)

    def readers_and_texts():
        service = kms.service_of(standin.app)
        key = service.keys[first["encryptionKeyUrl"]]
        texts = []
        for field in ("title", "description"):
            token = jwe.JWE()
            token.deserialize(first[field], key=jwk.JWK(**key["jwk"]))
            texts.append(token.payload.decode())
        return [u["id"] for u in (ada, bob, eve) if service.may_read(u["id"], key)], texts
    readers, texts = standin.do(readers_and_texts)
    assert readers == [ada["id"], bob["id"]]
    assert texts == ["Write report", "by Friday"]


@pytest.mark.parametrize("body,status", [
    ({"notes": [{"room": "unknown"}]}, 404),
    ({"notes": [{"assignee": "nobody@example.com"}]}, 404),
    ({"notes": [{"title": 3}]}, 400),
    ({"notes": {}}, 400),
    ({"generate": -1}, 400),
])
def test_bad_seeding_is_refused(standin, world, body, status):
    ada, _ = world["ada"]
    answer = standin.admin("POST", "/notes", dict({"user": ada["id"]}, **body))
    assert answer.status == status, answer
    assert standin.admin("GET", "/notes").json() == {"notes": []}


def test_the_start_line_names_the_notes_address(standin):
    assert standin.settings[notes.SETTING] == standin.base_url + notes.BASE
