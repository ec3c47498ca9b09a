"""The admin call that flags a room's messages without pushing anything."""

from convclient import Person

FLAGS = "/user/api/v1/apps/flags"


def test_a_room_is_flagged_oldest_first_and_listed_by_the_flags_service(cloud):
    ada = Person(cloud, "ada@example.com")
    bob = Person(cloud, "bob@example.com")
    room = ada.room([bob])["id"]
    said = [ada.say(room, "m%d" % i).json()["id"] for i in range(3)]
    answer = cloud.admin("POST", "/flags", {"user": bob.id, "room": room, "limit": 2})
    assert answer.status == 200
    made = answer.json()["flags"]
    assert [f["activity"] for f in made] == said[:2]
    listed = cloud.request("GET", FLAGS + "?&sinceDate=0", token=bob.token).json()["items"]
    assert sorted(f["id"] for f in listed) == sorted(f["id"] for f in made)
    assert all(f["flag-item"].endswith(a) for f, a in zip(listed, said))
    # Again: the same flags, and the third post.
    again = cloud.admin("POST", "/flags", {"user": bob.id, "room": room}).json()["flags"]
    assert [f["id"] for f in again[:2]] == [f["id"] for f in made] and again[2]["activity"] == said[2]


def test_strangers_unknown_rooms_and_bad_limits_are_refused(cloud):
    ada = Person(cloud, "ada@example.com")
    eve = Person(cloud, "eve@example.com")
    room = ada.room([])["id"]
    assert cloud.admin("POST", "/flags", {"user": eve.id, "room": room}).status == 404
    assert cloud.admin("POST", "/flags", {"user": ada.id, "room": "nope"}).status == 404
    assert cloud.admin("POST", "/flags", {"user": ada.id, "room": room, "limit": 0}).status == 400
    assert cloud.request("POST", "/admin/flags", json_body={}).status == 401
