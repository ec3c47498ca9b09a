// The room and activity readers, offline, on captured JSON.
#include "core/conversation/ConversationParser.h"
#include "core/model/ActivityType.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>
#include <gtest/gtest.h>

using transport::ActivityType;
using transport::AdapterActivity;
using transport::AdapterConversation;
using transport::ConversationParser;

namespace {

const std::string kId = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
const std::string kRoom = "11111111-2222-3333-4444-555555555555";
const std::string kPerson = "99999999-8888-7777-6666-555555555555";

web::json::value parse(const std::string& text)
{
    return web::json::value::parse(text);
}

// An activity with the common keys around the given verb and object text.
std::string activityText(const std::string& verb, const std::string& object)
{
    std::string text = R"({"id": ")" + kId + R"(", "published": "2026-01-02T03:04:05.678Z",
        "actor": {"objectType": "person", "id": ")"
        + kPerson + R"("},
        "target": {"objectType": "conversation", "id": ")"
        + kRoom + R"("})";
    if (!verb.empty())
        text += R"(, "verb": ")" + verb + "\"";
    if (!object.empty())
        text += R"(, "object": )" + object;
    return text + "}";
}

AdapterActivity convert(const std::string& text, bool* accepted = nullptr)
{
    AdapterActivity activity;
    const bool ok = ConversationParser::convertActivityItem(parse(text), activity, web::json::value());
    if (accepted)
        *accepted = ok;
    return activity;
}

const std::string roomObject = R"({"objectType": "conversation", "id": ")" + kRoom + R"("})";
const std::string personObject = R"({"objectType": "person", "id": ")" + kPerson + R"("})";
const std::string teamObject = R"({"objectType": "team", "id": ")" + kRoom + R"("})";
const std::string activityObject = R"({"objectType": "activity", "id": ")" + kPerson + R"("})";
const std::string eventObject = R"({"objectType": "event", "id": "e1", "startTime": "2026-01-02T03:04:05Z",
    "endTime": "2026-01-02T04:04:05Z"})";

} // namespace

TEST(ActivityParser, VerbsAndObjectRules)
{
    struct Case {
        std::string verb;
        std::string object;
        ActivityType expected;
    };
    const std::vector<Case> cases = {
        // Verbs are compared exactly.
        {"post", R"({"objectType": "comment", "displayName": "x"})", ActivityType::POST},
        {"Post", R"({"objectType": "comment"})", ActivityType::UNKNOWN},
        {"", R"({"objectType": "comment"})", ActivityType::UNKNOWN},
        {"post", "", ActivityType::UNKNOWN},
        {"create", roomObject, ActivityType::CREATE},
        {"acknowledge", activityObject, ActivityType::ACKNOWLEDGE},
        {"acknowledge", personObject, ActivityType::UNKNOWN},
        // The participant verbs and a few others are kept without an object.
        {"leave", "", ActivityType::LEAVE},
        {"leave", personObject, ActivityType::LEAVE},
        {"leave", roomObject, ActivityType::UNKNOWN},
        {"assignModerator", personObject, ActivityType::ASSIGNMODERATOR},
        {"add", "", ActivityType::ADD},
        {"add", roomObject, ActivityType::ADD},
        {"add", teamObject, ActivityType::UNKNOWN},
        {"add", R"({"objectType": "nonsense"})", ActivityType::UNKNOWN},
        {"remove", roomObject, ActivityType::REMOVE},
        {"remove", "", ActivityType::UNKNOWN},
        {"tombstone", activityObject, ActivityType::TOMBSTONE},
        {"mute", "", ActivityType::MUTE},
        {"mute", R"({"objectType": "conversation"})", ActivityType::MUTE},
        {"unmute", personObject, ActivityType::UNKNOWN},
        {"favorite", roomObject, ActivityType::FAVORITE},
        {"unfavorite", "", ActivityType::UNKNOWN},
        {"lock", "", ActivityType::UNKNOWN},
        {"lock", R"({"objectType": "conversation"})", ActivityType::UNKNOWN},
        {"unlock", roomObject, ActivityType::UNLOCK},
        {"archive", teamObject, ActivityType::ARCHIVE},
        {"archive", personObject, ActivityType::UNKNOWN},
        {"hide", "", ActivityType::HIDE},
        {"hide", roomObject, ActivityType::HIDE},
        {"hide", personObject, ActivityType::UNKNOWN},
        {"schedule", eventObject, ActivityType::SCHEDULE},
        {"tag", R"({"objectType": "conversation", "tags": ["MUTED"]})", ActivityType::TAG},
        {"untag", personObject, ActivityType::UNKNOWN},
        {"assign", R"({"objectType": "content"})", ActivityType::ASSIGN},
        {"unassign", "", ActivityType::UNKNOWN},
        {"noops", "", ActivityType::NOOPS},
        {"delete", R"({"objectType": "activity", "verb": "tombstone", "id": ")" + kPerson + "\"}",
            ActivityType::_DELETE},
        {"delete", R"({"objectType": "activity", "verb": "post"})", ActivityType::UNKNOWN},
        {"delete", eventObject, ActivityType::_DELETE},
        {"updateKey", roomObject, ActivityType::UPDATE_KEY},
        {"updateKey", personObject, ActivityType::UNKNOWN},
        {"update", R"({"objectType": "conversation", "displayName": "t"})", ActivityType::UPDATE},
        {"update", R"({"objectType": "person"})", ActivityType::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.object);
        bool accepted = false;
        const auto activity = convert(activityText(c.verb, c.object), &accepted);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(activity.type, c.expected);
        EXPECT_EQ(activity.conversationId, teliq::guid(kRoom));
        EXPECT_EQ(activity.actor.id, teliq::guid(kPerson));
    }
}

TEST(ActivityParser, WhatTheObjectRulesRead)
{
    auto mute = convert(activityText("mute", roomObject));
    EXPECT_EQ(mute.conversationId, teliq::guid(kRoom));
    auto leave = convert(activityText("leave", personObject));
    EXPECT_EQ(leave.participant.id, teliq::guid(kPerson));
    auto tag = convert(activityText(
        "tag", R"({"objectType": "conversation", "id": ")" + kRoom + R"(", "tags": ["MUTED", 7, "JOINED"]})"));
    EXPECT_EQ(tag.tags, (std::vector<std::string>{"MUTED", "JOINED"}));
    auto key = convert(activityText("updateKey",
        R"({"objectType": "conversation", "id": ")" + kRoom
            + R"(", "defaultActivityEncryptionKeyUrl": "kms://k/1", "kmsResourceObjectUrl": "kms://r/1",
            "encryptionKeyUrl": "kms://k/title"})"));
    EXPECT_EQ(key.encryptionUrlForActivity, "kms://k/1");
    EXPECT_EQ(key.kmsResourceObjectUrl, "kms://r/1");
    EXPECT_EQ(key.conversation.encryptionKeyForDisplayName, "kms://k/title");
    auto deleted = convert(activityText("delete", eventObject));
    EXPECT_TRUE(deleted.scheduledEvent.deleted);
    EXPECT_EQ(deleted.scheduledEvent.id, "e1");
    EXPECT_EQ(deleted.scheduledEvent.published, deleted.published);
}

TEST(ActivityParser, PublishedIsTheOnlyRefusal)
{
    bool accepted = true;
    convert(R"({"verb": "post", "object": {"objectType": "comment"}})", &accepted);
    EXPECT_FALSE(accepted);
    convert(R"({"verb": "post", "published": 5, "object": {"objectType": "comment"}})", &accepted);
    EXPECT_FALSE(accepted);
    const auto unreadable = convert(R"({"verb": "post", "published": "yesterday"})", &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(unreadable.published, -1);
    // No actor, no id: still usable.
    const auto bare = convert(R"({"verb": "noops", "published": "2026-01-02T03:04:05Z"})", &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(bare.type, ActivityType::NOOPS);
}

TEST(ActivityParser, VectorCounters)
{
    struct Case {
        std::string counters;
        std::string source;
        std::vector<VectorClock::Value> expected;
    };
    const std::vector<Case> cases = {
        {R"({"sourceDC": "S", "gapCounters": {"start": 5, "end": 7}})", "S", {{"S", 5}, {"S", 6}, {"S", 7}}},
        {R"({"sourceDC": "S", "gapCounters": {"start": 8, "end": 7}})", "S", {}},
        {R"({"sourceDC": "S", "gapCounters": {}})", "S", {{"S", 0}}},
        {R"({"sourceDC": "S", "counters": {"b": 2, "a": 1}, "gapCounters": {"start": 1, "end": 1}})", "S",
            {{"a", 1}, {"b", 2}}},
        // A range wider than the limit is dropped, never expanded.
        {R"({"sourceDC": "S", "gapCounters": {"start": 0, "end": 18446744073709551615}})", "", {}},
        {R"({"sourceDC": "S", "gapCounters": {"start": 1, "end": 10001}})", "", {}},
        {R"({"sourceDC": "S"})", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counters);
        auto text = activityText("noops", "");
        text.insert(1, R"("vectorCounters": )" + c.counters + ", ");
        const auto activity = convert(text);
        EXPECT_EQ(activity.vectorClock.sourceClockName, c.source);
        EXPECT_EQ(activity.vectorClock.counters, c.expected);
    }
    // A "counters" value that is not an object is a structural error.
    AdapterActivity activity;
    auto text = activityText("noops", "");
    text.insert(1, R"("vectorCounters": {"counters": 3}, )");
    EXPECT_THROW(
        ConversationParser::convertActivityItem(parse(text), activity, web::json::value()), web::json::json_exception);
}

TEST(ActivityParser, HeadersReplaceTargetTimes)
{
    const auto value = parse(R"({"verb": "noops", "published": "2026-01-02T03:04:05Z",
        "target": {"id": ")"
        + kRoom + R"(", "lastRelevantActivityDate": 1000, "lastRelevantActivityTtl": 60}})");
    AdapterActivity plain;
    ASSERT_TRUE(ConversationParser::convertActivityItem(value, plain, web::json::value()));
    EXPECT_EQ(plain.conversation.lastImportantActivityTime, 1000);
    EXPECT_EQ(plain.conversation.lastImportantActivityTtl, 60);

    AdapterActivity pushed;
    const auto headers = parse(R"({"data.activity.target.lastSeenActivityDate": "1970-01-01T00:00:02.000Z",
        "data.activity.target.lastRelevantActivityDate": 3000})");
    ASSERT_TRUE(ConversationParser::convertActivityItem(value, pushed, headers));
    EXPECT_EQ(pushed.conversation.lastSeenActivityDate, 2000);
    EXPECT_EQ(pushed.conversation.lastImportantActivityTime, 3000);

    AdapterActivity other;
    EXPECT_THROW(ConversationParser::convertActivityItem(value, other, parse("[1]")), web::json::json_exception);
}

TEST(PostParser, MentionsFilesAndPreviews)
{
    const std::string object = R"({"objectType": "content", "displayName": "d", "content": "c",
        "mentions": {"items": [{"objectType": "person", "id": ")"
        + kPerson + R"("}, {"objectType": "team"}]},
        "files": {"items": [
          {"objectType": "file", "url": "https://f/files/contents/)"
        + kId + R"(/versions/v/bytes", "scr": "s1",
           "mimeType": "image/png", "fileSize": 10, "image": {"url": "t", "scr": "ts", "width": 3, "height": 4},
           "transcodedCollection": {"items": [{"files": {"items": [
             {"objectType": "file", "mimeType": "image/png", "url": "p1"},
             {"objectType": "file", "mimeType": "image/jpeg", "url": "p2"},
             {"objectType": "file", "mimeType": "image/png", "url": "p3"}]}}]}},
          {"objectType": "file", "url": "https://f/files/contents/x/y/versions/z", "scr": "s2"},
          {"objectType": "file", "url": "https://f/files/contents/)"
        + kId + R"(/versions/v", "mimeType": "application/pdf"},
          {"objectType": "file", "url": "https://f/files/contents/not-a-uuid/versions/v", "scr": "s4",
           "mimeType": "application/pdf",
           "actions": [{"type": "edit", "mimeType": "application/x-norvane-teliq-whiteboard", "url": "b"}]},
          {"objectType": "file", "url": "https://f/files/versions/v/contents/x", "scr": "s5"},
          {"objectType": "folder", "url": "https://f/files/contents/)"
        + kId + R"(/versions/v", "scr": "s6"}
        ]}})";
    const auto activity = convert(activityText("share", object));
    EXPECT_EQ(activity.type, ActivityType::SHARE);
    ASSERT_EQ(activity.mentions.size(), 1u);
    EXPECT_EQ(activity.mentions[0].id, teliq::guid(kPerson));
    ASSERT_EQ(activity.sharedContents.size(), 2u);
    const auto& image = activity.sharedContents[0];
    EXPECT_EQ(image.contentKind, 2);
    EXPECT_EQ(image.contentId, teliq::guid(kId));
    EXPECT_EQ(image.thumbnailHeight, 4);
    ASSERT_EQ(image.transcodedItems.size(), 2u);
    EXPECT_EQ(image.transcodedItems[1].url, "p3");
    const auto& board = activity.sharedContents[1];
    EXPECT_EQ(board.contentKind, 4);
    EXPECT_TRUE(board.contentId.isNull());
    EXPECT_EQ(board.actions.size(), 1u);

    // Mentions are read only with a content.
    const auto noContent = convert(activityText("post",
        R"({"objectType": "comment",
        "mentions": {"items": [{"objectType": "person", "id": ")"
            + kPerson + R"("}]}})"));
    EXPECT_TRUE(noContent.mentions.empty());
    const auto link = convert(activityText("post", R"({"objectType": "imageURI", "location": "https://l"})"));
    ASSERT_EQ(link.sharedContents.size(), 1u);
    EXPECT_EQ(link.sharedContents[0].contentKind, 3);
    EXPECT_FALSE(link.sharedContents[0].contentId.isNull());
}

TEST(UpdateParser, KindsOfUpdate)
{
    const auto summary = convert(activityText("update",
        R"({"objectType": "vantorSessionSummary", "duration": 60,
        "isGroupCall": "yes", "participants": {"items": [
          {"objectType": "vantorSessionSummaryParticipant", "type": "USER", "state": "LEFT", "isInitiator": true,
           "person": {"id": ")"
            + kPerson + R"("}},
          {"objectType": "other", "person": {}},
          {"objectType": "vantorSessionSummaryParticipant", "state": "GONE"}]}})"));
    EXPECT_EQ(summary.type, ActivityType::UPDATE);
    EXPECT_EQ(summary.duration, 60);
    EXPECT_FALSE(summary.isGroupCall);
    ASSERT_EQ(summary.callParticipants.size(), 1u);
    EXPECT_EQ(summary.callParticipants[0].state, transport::AdapterVantorParticipant::LEFT);
    EXPECT_EQ(summary.callParticipants[0].participant.callParticipantType, "USER");

    const auto status = convert(activityText("update", R"({"objectType": "teamRoomStatus",
        "activityEvent": {"verb": "whatever", "published": "2026-01-02T03:04:05Z"}})"));
    EXPECT_EQ(status.type, ActivityType::UPDATE);
    ASSERT_TRUE(status.eventActivity);
    EXPECT_EQ(status.eventActivity->type, ActivityType::UNKNOWN);
    const auto refused = convert(activityText("update", R"({"objectType": "teamRoomStatus",
        "activityEvent": {"verb": "post"}})"));
    EXPECT_EQ(refused.type, ActivityType::UNKNOWN);
    EXPECT_FALSE(refused.eventActivity);
    const auto edit = convert(activityText("update", R"({"objectType": "content", "displayName": "e"})"));
    EXPECT_EQ(edit.type, ActivityType::UPDATE);
    EXPECT_EQ(edit.displayName, "e");

    AdapterActivity noObject;
    EXPECT_THROW(
        ConversationParser::convertActivityItem(parse(activityText("update", "")), noObject, web::json::value()),
        web::json::json_exception);
}

TEST(RoomParser, KeysTagsAndDates)
{
    const auto value = parse(R"({"objectType": "conversation", "id": ")" + kRoom + R"(", "displayName": "T",
        "encryptionKeyUrl": "kms://title", "defaultActivityEncryptionKeyUrl": "kms://msg",
        "tags": ["MUTED", 7, "muted", "JOINED", "MESSAGE_NOTIFICATIONS_ON", "MESSAGE_NOTIFICATIONS_OFF", "ARCHIVED"],
        "archived": false, "lastRelevantActivityDate": "1970-01-01T00:00:01.000Z", "lastRelevantActivityTtl": 2.9,
        "lastReadableActivityDate": 5000, "lastSeenActivityDate": "nonsense",
        "organizationPolicies": {"items": [{"id": ")"
        + kId + R"(", "access": {"delete": "d", "read": "r"}}]},
        "avatar": {"files": {"items": [{"objectType": "file", "url": "u", "scr": "s"}, {"objectType": "x"}]}},
        "avatarEncryptionKeyUrl": "kms://avatar",
        "team": {"objectType": "team", "id": ")"
        + kId + R"(", "generalConversationUuid": ")" + kId + R"(",
                 "teamColor": "#fff", "archived": true},
        "participants": {"items": [{"objectType": "person", "id": ")"
        + kPerson + R"(", "displayName": "P"}]},
        "activities": {"items": [{"verb": "post"}, {"verb": "noops", "published": "2026-01-02T03:04:05Z"}]}})");
    AdapterConversation room;
    ConversationParser::parseSingleConversation(value, room);
    EXPECT_EQ(room.conversationId, teliq::guid(kRoom));
    EXPECT_EQ(room.encryptionKeyForDisplayName, "kms://title");
    EXPECT_TRUE(room.muted);
    EXPECT_TRUE(room.joined);
    EXPECT_TRUE(room.archived);
    EXPECT_FALSE(room.hidden);
    EXPECT_EQ(room.messageNotifications, 0);
    EXPECT_EQ(room.mentionNotifications, -1);
    EXPECT_EQ(room.lastImportantActivityTime, 1000);
    EXPECT_EQ(room.lastImportantActivityTtl, 2000);
    EXPECT_EQ(room.lastReadableActivityDate, 5000);
    EXPECT_EQ(room.lastSeenActivityDate, -1);
    ASSERT_EQ(room.organizationPolicies.size(), 1u);
    EXPECT_EQ(room.organizationPolicies[0].accessRead, "r");
    EXPECT_EQ(room.avatarUrl, "u");
    EXPECT_EQ(room.avatarEncryptionKeyUrl, "kms://avatar");
    EXPECT_EQ(room.team.teamColor, "#fff");
    EXPECT_TRUE(room.team.archived);
    EXPECT_EQ(room.teamGeneralConversationId, teliq::guid(kId));
    ASSERT_EQ(room.participants.size(), 1u);
    EXPECT_EQ(room.participants[0].displayName, "P");
    // The activity without "published" is skipped.
    ASSERT_EQ(room.activities.size(), 1u);

    // A numeric "lastRelevantActivityDate" leaves both fields; an empty policy object empties the list.
    AdapterConversation second = room;
    ConversationParser::parseSingleConversation(parse(R"({"objectType": "conversation",
        "lastRelevantActivityDate": 7, "lastRelevantActivityTtl": 3600, "organizationPolicies": {}})"),
        second);
    EXPECT_EQ(second.lastImportantActivityTime, 1000);
    EXPECT_TRUE(second.organizationPolicies.empty());

    AdapterConversation broken;
    EXPECT_THROW(ConversationParser::parseSingleConversation(parse(R"({"id": "x"})"), broken), std::exception);
}

TEST(RoomParser, RoomLists)
{
    const std::vector<std::pair<std::string, size_t>> cases = {
        {R"({})", 0},
        {R"({"items": {}})", 0},
        {R"({"items": []})", 0},
        {R"({"items": [{"objectType": "conversation"}, {"objectType": "team"}]})", 2},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        std::vector<AdapterConversation> rooms;
        ConversationParser::parseConversations(parse(text), rooms);
        EXPECT_EQ(rooms.size(), count);
    }
}

TEST(Names, ActivityAndObjectTypeTexts)
{
    const std::vector<std::pair<int32_t, std::string>> activities = {{0, "UNKNOWN"}, {14, "UPDATE_KEY"}, {27, "NOOPS"},
        {28, "UNKNOWN"}, {29, "DELETE"}, {30, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& [value, text] : activities)
        EXPECT_EQ(transport::toString(static_cast<ActivityType>(value)), text) << value;
    const std::vector<std::pair<int32_t, std::string>> objects
        = {{1, "conversation"}, {2, "none"}, {3, "person"}, {5, "comment"}, {9, "event"}, {10, "none"}, {42, "none"}};
    for (const auto& [value, text] : objects)
        EXPECT_EQ(transport::objectTypeToString(static_cast<transport::ObjectType>(value)), text) << value;
}
