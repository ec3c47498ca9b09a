"""Conversation events on the event channel, buffering while away, and the
key-service messages that room changes carry."""

import asyncio
import uuid

import pytest

from convclient import Person, next_activity, next_event, person, room_obj
from eventclient import KmsClient, Session, make_user, receive_event, run


@pytest.fixture
def ada(cloud):
    return Person(cloud, "ada@example.com")


@pytest.fixture
def bob(cloud):
    return Person(cloud, "bob@example.com")


async def opened(session, who):
    ws = await session.connect(who.token)
    state = await receive_event(ws)
    assert state["data"]["eventType"] == "halcyn.buffer_state"
    return ws, state["data"]["bufferState"]


async def in_thread(fn, *args, **kwargs):
    # The test's blocking HTTP helpers must not stall the websockets' loop.
    return await asyncio.get_running_loop().run_in_executor(None, lambda: fn(*args, **kwargs))


def test_activities_reach_every_member_with_their_alert_type(cloud, ada, bob):
    room = ada.room([bob])["id"]

    async def scenario():
        async with Session(cloud) as s:
            ws_ada, _ = await opened(s, ada)
            ws_bob, _ = await opened(s, bob)
            said = (await in_thread(ada.say, room)).json()
            mine = await next_activity(ws_ada, said["id"])
            theirs = await next_activity(ws_bob, said["id"])
            assert mine["data"]["activity"]["id"] == theirs["data"]["activity"]["id"] == said["id"]
            assert (mine["alertType"], theirs["alertType"]) == ("none", "full")
            assert "data.activity.target.lastReadableActivityDate" in theirs["headers"]
            # Once bob has acknowledged, his headers say up to when he has seen.
            await in_thread(bob.post, "acknowledge", room,
                            {"objectType": "activity", "id": said["id"]})
            ack = await next_event(ws_bob, "conversation.activity")
            assert ack["headers"]["data.activity.target.lastSeenActivityDate"] == \
                said["published"]
            # A favourite is the actor's alone; bob hears the next post first.
            favourite = (await in_thread(ada.post, "favorite", room, room_obj(room))).json()
            await next_activity(ws_ada, favourite["id"])
            later = (await in_thread(ada.say, room)).json()
            await next_activity(ws_bob, later["id"], most=1)
            await ws_ada.close()
            await ws_bob.close()
    run(scenario())


@pytest.mark.parametrize("event_type", ["status.start_typing", "status.stop_typing"])
def test_typing_reaches_the_others(cloud, ada, bob, event_type):
    room = ada.room([bob])["id"]

    async def scenario():
        async with Session(cloud) as s:
            ws_bob, _ = await opened(s, bob)
            status, _ = await s.call("POST", "/conversation/api/v1/status/typing", ada.token,
                                     {"conversationId": room, "eventType": event_type})
            assert status == 200
            event = await next_event(ws_bob, event_type)
            assert event["data"]["conversationId"] == room
            assert event["data"]["actor"]["id"] == ada.id
            assert isinstance(event["timestamp"], int)
            await ws_bob.close()
    run(scenario())


@pytest.mark.parametrize("keep,state,first_verb", [
    (True, "BUFFERED", "create"),
    (False, "NOT_BUFFERED", "post"),
])
def test_events_while_away_are_kept_or_dropped_as_switched(cloud, ada, bob, keep, state,
                                                           first_verb):
    assert cloud.admin("POST", "/events/buffering",
                       {"user": bob.id, "buffered": keep}).status == 200
    room = ada.room([bob])["id"]
    ada.say(room)

    async def scenario():
        async with Session(cloud) as s:
            ws, states = await opened(s, bob)
            assert states["conversation"] == state
            await in_thread(ada.say, room, "live")
            event = await next_event(ws, "conversation.activity")
            await ws.close()
            return event
    assert run(scenario())["data"]["activity"]["verb"] == first_verb


def test_room_keys_travel_through_the_key_service(cloud):
    ada_user, token, kms_token = make_user(cloud, "ada@example.com")
    bob = Person(cloud, "bob@example.com")
    ada = Person.__new__(Person)
    ada.cloud, ada.user, ada.id, ada.token = cloud, ada_user, ada_user["id"], token

    async def scenario():
        async with Session(cloud) as s:
            client = KmsClient(s, ada_user, token, kms_token)
            await client.open()
            await client.negotiate()
            made, second = (await client.ask_one("create", "/keys", count=2))["keys"]
            # Room creation carries the request that makes the key resource.
            create = client.seal(client.request("create", "/resources", keyUris=[made["uri"]],
                                                userIds=[bob.id]))
            answer = await in_thread(ada.create_room, [bob], kmsMessage=create,
                                     defaultActivityEncryptionKeyUrl=made["uri"],
                                     encryptionKeyUrl=made["uri"])
            assert answer.status == 200, answer
            room = answer.json()
            assert room["kmsResourceObjectUrl"].startswith("kms://")
            await next_event(client.ws, "encryption.kms_message")
            # A second key resource for the room is refused; binding a key is not.
            again = client.seal(client.request("create", "/resources", keyUris=[second["uri"]],
                                               userIds=[]))
            key_body = ada.activity("updateKey", room["id"], {
                "objectType": "conversation", "defaultActivityEncryptionKeyUrl": second["uri"],
                "encryptionKeyUrl": second["uri"]}, clientTempId=str(uuid.uuid4()))
            refused = await in_thread(ada.call, "POST", "/activities",
                                      dict(key_body, kmsMessage=again))
            assert refused.status == 409 and refused.json()["errorCode"] == 1409001
            bind = client.seal(client.request("update", second["uri"],
                                              resourceUri=room["kmsResourceObjectUrl"]))
            bound = await in_thread(ada.call, "POST", "/activities",
                                    dict(key_body, kmsMessage=bind))
            assert bound.status == 200, bound
            assert client.unseal(bound.json()["kmsMessage"])["status"] == 200
            assert bound.json()["object"]["kmsResourceObjectUrl"] == room["kmsResourceObjectUrl"]
            # A message the key service cannot read fails the request.
            broken = await in_thread(ada.post, "add", room["id"],
                                     person(str(uuid.uuid4())), kmsMessage="a.b.c.d.e")
            assert broken.status == 400
            await client.close()
            return room, second["uri"]
    room, key_uri = run(scenario())
    listed = bob.call("GET", "/conversations/" + room["id"]).json()
    assert listed["defaultActivityEncryptionKeyUrl"] == key_uri


def test_healing_gives_a_one_to_one_room_a_new_key(cloud, ada, bob):
    room = ada.room([bob], one_to_one=True)["id"]
    answer = bob.call("GET", "/e2econversations/healed?conversationId=%s&resetKey=true" % room)
    assert answer.status == 200, answer
    key = answer.json()["defaultActivityEncryptionKeyUrl"]
    assert ada.call("GET", "/conversations/" + room).json()[
        "defaultActivityEncryptionKeyUrl"] == key
    group = ada.room([bob])["id"]
    assert bob.call("GET", "/e2econversations/healed?conversationId=%s&resetKey=true"
                    % group).status == 400


def test_a_room_without_a_key_resource_gets_one_from_an_update_key(cloud):
    ada_user, token, kms_token = make_user(cloud, "ada@example.com")
    bob = Person(cloud, "bob@example.com")
    ada = Person.__new__(Person)
    ada.cloud, ada.user, ada.id, ada.token = cloud, ada_user, ada_user["id"], token

    async def scenario():
        async with Session(cloud) as s:
            client = KmsClient(s, ada_user, token, kms_token)
            await client.open()
            await client.negotiate()
            [key] = (await client.ask_one("create", "/keys", count=1))["keys"]
            # Made after the key-service exchange, whose answers come first.
            room = (await in_thread(ada.room, [bob]))["id"]
            make = client.seal(client.request("create", "/resources", keyUris=[key["uri"]],
                                              userIds=[bob.id]))
            answer = await in_thread(ada.post, "updateKey", room, {
                "objectType": "conversation", "defaultActivityEncryptionKeyUrl": key["uri"],
                "encryptionKeyUrl": key["uri"]}, clientTempId=str(uuid.uuid4()),
                kmsMessage=make)
            await client.close()
            return room, key["uri"], answer
    room, key_uri, answer = run(scenario())
    assert answer.status == 200, answer
    resource = answer.json()["object"]["kmsResourceObjectUrl"]
    seen = bob.call("GET", "/conversations/" + room).json()
    assert seen["kmsResourceObjectUrl"] == resource
    assert seen["defaultActivityEncryptionKeyUrl"] == key_uri
