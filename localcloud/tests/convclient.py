"""Test-side helpers for the conversation service: people with tokens, room
creation and activity bodies as the desktop client builds them."""

import uuid

from cloud import conversation

BASE = conversation.BASE


class Person:
    def __init__(self, cloud, email):
        self.cloud = cloud
        self.user = cloud.add_user(email)
        self.id = self.user["id"]
        self.token = cloud.token_for(self.id)["access_token"]

    def call(self, method, path, body=None, raw=None):
        if raw is not None:
            return self.cloud.request(method, BASE + path, body=raw, token=self.token,
                                      headers={"Content-Type": "application/json"})
        return self.cloud.request(method, BASE + path, json_body=body, token=self.token)

    def activity(self, verb, room_id=None, obj=None, **extra):
        body = {"objectType": "activity", "verb": verb,
                "actor": {"objectType": "person", "id": self.id}}
        if obj is not None:
            body["object"] = obj
        if room_id is not None:
            body["target"] = {"objectType": "conversation", "id": room_id}
        body.update(extra)
        return body

    def post(self, verb, room_id=None, obj=None, **extra):
        return self.call("POST", "/activities", self.activity(verb, room_id, obj, **extra))

    def say(self, room_id, text="hello", temp_id=None, mentions=()):
        obj = {"objectType": "comment", "displayName": text, "content": None}
        if mentions:
            obj["mentions"] = {"items": [{"objectType": "person", "id": m} for m in mentions]}
        return self.post("post", room_id, obj, clientTempId=temp_id or str(uuid.uuid4()),
                         encryptionKeyUrl="kms://localcloud/keys/unused")

    def create_room(self, others, one_to_one=False, temp_id=None, **extra):
        items = [self.activity("create", clientTempId=temp_id or str(uuid.uuid4()))]
        items += [self.activity("add", obj={"objectType": "person", "id": o.id})
                  for o in others]
        body = {"objectType": "conversation", "activities": {"items": items},
                "displayName": "", "encryptionKeyUrl": "", "defaultActivityEncryptionKeyUrl": ""}
        body.update(extra)
        path = "/conversations"
        if one_to_one:
            body["tags"] = ["ONE_ON_ONE"]
        else:
            path += "?forceCreate=true"
        return self.call("POST", path, body)

    def room(self, others=(), **extra):
        answer = self.create_room(list(others), **extra)
        assert answer.status == 200, answer
        return answer.json()


def person(obj_id):
    return {"objectType": "person", "id": obj_id}


def room_obj(room_id):
    return {"objectType": "conversation", "id": room_id}


def counter(activity):
    counters = activity["vectorCounters"]
    return counters["counters"][counters["sourceDC"]]


async def next_event(ws, event_type, most=50):
    """The next pushed event of the type, skipping (at most `most`) others."""
    from eventclient import receive_event
    for _ in range(most):
        event = await receive_event(ws)
        if event["data"].get("eventType") == event_type:
            return event
    raise AssertionError("no %s event among the next %d" % (event_type, most))


async def next_activity(ws, activity_id, most=50):
    """The "conversation.activity" event of the activity, skipping (at most
    `most`) other events."""
    from eventclient import receive_event
    for _ in range(most):
        event = await receive_event(ws)
        activity = event["data"].get("activity") or {}
        if activity.get("id") == activity_id:
            return event
    raise AssertionError("activity %s not among the next %d events" % (activity_id, most))
