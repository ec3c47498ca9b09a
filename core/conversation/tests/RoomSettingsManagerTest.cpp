// Room settings against the local stand-in with the real key service, the
// real adapter and encrypted uploads, on the conversation model and a keyed
// store: the setting toggles confirmed and refused, every callback called
// once, the incoming setting activities, title and avatar round trips, and
// retention policies.
#include "core/conversation/tests/SettingsWorld.h"

#include "core/model/DataRetentionPolicy.h"
#include "core/model/Image.h"

using namespace settingstest;

namespace {

struct RoomSettings : ::testing::Test {
    Session session;
    std::unique_ptr<SettingsWorld> world;
    std::shared_ptr<CodedAdapter> coded;
    teliq::guid roomId;
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        session.makeAdapter
            = [this](const teliq::handle<network::INetworkManager>& front, const teliq::handle<ICoreFramework>& core) {
                  coded = std::make_shared<CodedAdapter>(front, core);
                  return std::static_pointer_cast<ConversationAdapter>(coded);
              };
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<SettingsWorld>(session);
        roomId = session.seed(1, 0).first.front();
        room = world->addServerRoom(roomId);
    }
    void TearDown() override
    {
        // What went wrong on the way, for a failed test.
        if (HasFailure())
            for (const auto& line : session.logs.capture->lines())
                if (line.rfind("Warn", 0) == 0 || line.rfind("Error", 0) == 0)
                    std::cout << "LOG " << line.substr(0, 400) << "\n";
        world.reset();
    }

    RoomSettingsManager& settings() { return *world->settings; }
    std::string changed() { return "changed [" + roomId.toTeliqString() + "]"; }
    void refuseActivities(int status = 500)
    {
        session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": )"
            + std::to_string(status) + "}");
    }
    std::vector<web::json::value> posted()
    {
        std::vector<web::json::value> out;
        for (const auto& request : session.sent("POST", "activities"))
            out.push_back(web::json::value::parse(request.body));
        return out;
    }
    std::shared_ptr<model::Image> picture(size_t size = 2048)
    {
        auto image = std::make_shared<model::Image>(std::vector<uint8_t>(size, 7));
        image->mimeType = "image/png";
        return image;
    }
};

} // namespace

TEST_F(RoomSettings, EachSpaceToggleIsAppliedOnlyOnceConfirmed)
{
    struct Case {
        const char* verb;
        std::function<void(RoomSettingsManager&, const teliq::guid&, const std::shared_ptr<mgrtest::Calls<bool>>&)>
            toggle;
        std::function<bool(const model::Conversation&)> value;
        const char* action;
    };
    const std::vector<Case> cases{
        {"favorite", [](RoomSettingsManager& s, const teliq::guid& id, auto) { s.toggleFavoriteRoom(id, true); },
            [](const model::Conversation& r) { return r.isFavorite.load(); }, "Favorite"},
        {"mute", [](RoomSettingsManager& s, const teliq::guid& id, auto) { s.toggleMuteRoom(id, true); },
            [](const model::Conversation& r) { return r.isMuted.load(); }, "Mute"},
        {"lock",
            [](RoomSettingsManager& s, const teliq::guid& id, const std::shared_ptr<mgrtest::Calls<bool>>& calls) {
                s.toggleLockRoom(id, true, [calls](bool ok) { calls->add(ok); });
            },
            [](const model::Conversation& r) { return r.isLocked.load(); }, "Moderate"},
    };
    for (bool refused : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.verb) + (refused ? " refused" : " confirmed"));
            world->recorder->clear();
            world->factory->rooms->clear();
            if (refused)
                refuseActivities();
            auto calls = std::make_shared<mgrtest::Calls<bool>>();
            c.toggle(settings(), roomId, calls);
            ASSERT_TRUE(world->recorder->waitFor(changed()));
            EXPECT_EQ(c.value(*room), !refused);
            EXPECT_EQ(world->factory->rooms->persisted().size(), refused ? 0u : 1u);
            EXPECT_EQ(posted().back().at("verb").as_string(), c.verb);
            const bool mute = std::string(c.verb) == "mute";
            EXPECT_EQ(
                world->recorder->count("error " + roomId.toTeliqString() + " " + teliq::guid().toTeliqString() + " 9"),
                refused && mute ? 1 : 0);
            if (std::string(c.verb) == "lock") {
                EXPECT_EQ(calls->values(), std::vector<bool>{!refused});
            }
        }
    }
    const auto records = session.managerCore->telemetry->records("space_action_record");
    EXPECT_EQ(records.size(), 6u);
}

TEST_F(RoomSettings, EverySettingCallbackIsCalledExactlyOnce)
{
    auto provisional = std::make_shared<model::Conversation>(teliq::guid::generateGuid(), true);
    world->model->addConversationToMemory(provisional);
    const auto unknown = teliq::guid::generateGuid();
    auto results = std::make_shared<mgrtest::Calls<int>>();
    auto collect = [results](int value) { results->add(value); };

    struct Case {
        const char* what;
        std::function<void()> call;
        int expected;
        std::function<int32_t()> mentions;
    };
    const std::vector<Case> cases{
        {"mentions on", [&] { settings().toggleMentionsNotifications(roomId, true, collect); }, 0,
            [&] { return room->mentionNotificationSetting.load(); }},
        {"messages off", [&] { settings().toggleMessageNotifications(roomId, false, collect); }, 0,
            [&] { return room->messageNotificationSetting.load(); }},
        {"mentions reset", [&] { settings().resetMentionsNotifications(roomId, true, collect); }, 0,
            [&] { return room->mentionNotificationSetting.load(); }},
        {"mentions reset again", [&] { settings().resetMentionsNotifications(roomId, true, collect); }, 0,
            [&] { return room->mentionNotificationSetting.load(); }},
        {"provisional",
            [&] { settings().toggleMentionsNotifications(provisional->getConversationId(), true, collect); }, 1,
            [&] { return provisional->mentionNotificationSetting.load(); }},
        {"unknown room", [&] { settings().toggleMessageNotifications(unknown, true, collect); }, 1, nullptr},
        {"unknown room reset", [&] { settings().resetMessageNotifications(unknown, true, collect); }, 1, nullptr},
    };
    room->mentionNotificationSetting = -1;
    room->messageNotificationSetting = -1;
    const std::vector<int32_t> after{1, 0, -1, -1, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].call();
        ASSERT_TRUE(results->wait(i + 1));
        EXPECT_EQ(results->values().back(), cases[i].expected);
        if (cases[i].mentions) {
            EXPECT_EQ(cases[i].mentions(), after[i]);
        }
    }

    // A refused tag leaves the setting and still tells listeners of the room.
    world->recorder->clear();
    refuseActivities();
    settings().toggleMentionsNotifications(roomId, false, collect);
    ASSERT_TRUE(results->wait(cases.size() + 1));
    EXPECT_EQ(results->values().back(), 1);
    EXPECT_EQ(room->mentionNotificationSetting.load(), -1);
    EXPECT_TRUE(world->recorder->waitFor(changed()));

    // A lock of a provisional room is refused once, unsent.
    auto locks = std::make_shared<mgrtest::Calls<bool>>();
    const auto sent = posted().size();
    settings().toggleLockRoom(provisional->getConversationId(), true, [locks](bool ok) { locks->add(ok); });
    EXPECT_EQ(locks->values(), std::vector<bool>{false});
    EXPECT_EQ(posted().size(), sent);
    // Each answer came once: no late second call.
    EXPECT_EQ(results->values().size(), cases.size() + 1);
}

TEST_F(RoomSettings, IncomingSettingActivitiesChangeOnlyWhatDiffers)
{
    auto apply = [&](transport::ActivityType type, std::vector<std::string> tags = {}) {
        transport::AdapterActivity a;
        a.conversationId = roomId;
        a.type = type;
        a.tags = std::move(tags);
        return a;
    };
    world->recorder->clear();
    settings().onMuteActivityArrived(apply(transport::ActivityType::MUTE));
    EXPECT_TRUE(room->isMuted);
    settings().onMuteActivityArrived(apply(transport::ActivityType::MUTE));
    EXPECT_EQ(world->recorder->count(changed()), 1);
    EXPECT_EQ(world->factory->rooms->persisted().size(), 1u);

    room->mentionNotificationSetting = -1;
    room->messageNotificationSetting = 1;
    settings().onRoomTagUnTagActivityArrived(
        apply(transport::ActivityType::TAG, {"MENTION_NOTIFICATIONS_OFF", "MESSAGE_NOTIFICATIONS_ON", "OTHER"}));
    EXPECT_EQ(room->mentionNotificationSetting.load(), 0);
    EXPECT_EQ(room->messageNotificationSetting.load(), 1);
    settings().onRoomTagUnTagActivityArrived(apply(transport::ActivityType::UNTAG, {"MESSAGE_NOTIFICATIONS_OFF"}));
    EXPECT_EQ(room->messageNotificationSetting.load(), -1);
    settings().onRoomTagUnTagActivityArrived(apply(transport::ActivityType::TAG, {"OTHER"}));
    EXPECT_EQ(world->recorder->count(changed()), 3);

    auto elsewhere = apply(transport::ActivityType::LOCK);
    elsewhere.conversationId = teliq::guid::generateGuid();
    settings().onRoomLockActivityArrived(elsewhere);
    EXPECT_EQ(world->factory->rooms->synced(), std::vector<teliq::guid>{elsewhere.conversationId});
    EXPECT_TRUE(session.logs.capture->waitFor("Unkown conversation - need to load previously unseen convo for this ID: "
        + elsewhere.conversationId.toTeliqString()));
}

TEST_F(RoomSettings, ATitleRoundTripAndARefusedRename)
{
    settings().setConversationTitle(roomId, "Quarterly plans");
    ASSERT_TRUE(world->recorder->waitFor(changed()));
    EXPECT_EQ(room->getTitle(), "Quarterly plans");
    EXPECT_EQ(world->factory->rooms->persisted(), std::vector<teliq::guid>{roomId});
    const auto update = posted().back();
    EXPECT_EQ(update.at("verb").as_string(), "update");
    EXPECT_EQ(update.at("encryptionKeyUrl").as_string(), room->getTitleEncryptionKeyUrl());
    const auto sealed = update.at("object").at("displayName").as_string();
    EXPECT_EQ(sealed.find("Quarterly"), std::string::npos);
    bool titleMessage = false;
    for (const auto& m : room->getMessages())
        titleMessage |= m->messageType == model::ConversationTitleUpdatedMessage && m->text == "Quarterly plans";
    EXPECT_TRUE(titleMessage);

    world->recorder->clear();
    refuseActivities(403);
    settings().setConversationTitle(roomId, "Refused");
    ASSERT_TRUE(world->recorder->waitFor(changed()));
    EXPECT_EQ(room->getTitle(), "Quarterly plans");
    EXPECT_EQ(world->recorder->count(changed()), 1);

    // A one-to-one room is never renamed, and listeners still hear of it.
    auto direct = world->addServerRoom(session.seed(1, 0).first.front(), true);
    const auto sent = posted().size();
    settings().setConversationTitle(direct->getConversationId(), "No");
    EXPECT_EQ(world->recorder->count("changed [" + direct->getConversationId().toTeliqString() + "]"), 1);
    EXPECT_EQ(posted().size(), sent);
}

TEST_F(RoomSettings, AnAvatarRoundTripAndItsRefusals)
{
    EXPECT_EQ(settings().getMaximumSizeOfRoomAvatarInBytes(), 1048576u);
    auto outcomes = std::make_shared<mgrtest::Calls<bool>>();
    auto collect = [outcomes](bool ok) { outcomes->add(ok); };

    // The first picture gets a key of its own, bound to the room's resource.
    settings().uploadAvatar(roomId, picture(), collect);
    ASSERT_TRUE(outcomes->wait(1));
    EXPECT_EQ(outcomes->values().back(), true);
    const auto first = posted().back();
    EXPECT_EQ(first.at("verb").as_string(), "assign");
    EXPECT_FALSE(first.at("kmsMessage").as_string().empty());
    const auto file = first.at("object").at("files").at("items").at(0);
    EXPECT_EQ(file.at("mimeType").as_string(), "image/png");
    EXPECT_EQ(file.at("fileSize").as_integer(), 2048);
    EXPECT_NE(first.at("encryptionKeyUrl").as_string(), room->getTitleEncryptionKeyUrl());

    // Once the room has an avatar key the picture goes under the title key, with no key message.
    room->setAvatarFields({first.at("encryptionKeyUrl").as_string(), file.at("url").as_string(), "scr"});
    settings().uploadAvatar(roomId, picture(100), collect);
    ASSERT_TRUE(outcomes->wait(2));
    EXPECT_EQ(outcomes->values().back(), true);
    const auto second = posted().back();
    EXPECT_FALSE(second.has_field("kmsMessage"));
    EXPECT_EQ(second.at("encryptionKeyUrl").as_string(), room->getTitleEncryptionKeyUrl());

    // Refused through the service error code, refused by status, or for a room the model lacks: false, once.
    coded->avatarServiceCode = 1400006;
    settings().uploadAvatar(roomId, picture(), collect);
    ASSERT_TRUE(outcomes->wait(3));
    EXPECT_EQ(outcomes->values().back(), false);
    coded->avatarServiceCode = 0;
    settings().uploadAvatar(teliq::guid::generateGuid(), picture(), collect);
    ASSERT_TRUE(outcomes->wait(4));
    EXPECT_EQ(outcomes->values().back(), false);

    settings().removeAvatar(roomId, collect);
    ASSERT_TRUE(outcomes->wait(5));
    EXPECT_EQ(outcomes->values().back(), true);
    EXPECT_EQ(posted().back().at("verb").as_string(), "unassign");
    refuseActivities();
    settings().removeAvatar(roomId, collect);
    ASSERT_TRUE(outcomes->wait(6));
    EXPECT_EQ(outcomes->values().back(), false);
    EXPECT_EQ(
        world->recorder->count("error " + roomId.toTeliqString() + " " + teliq::guid().toTeliqString() + " 8"), 1);
    EXPECT_EQ(outcomes->values().size(), 6u);
}

TEST_F(RoomSettings, RetentionPoliciesComeOncePerAddressAndFailedItemsReplaceNothing)
{
    const auto second = world->addServerRoom(session.seed(1, 0).first.front());
    auto policy = web::json::value::object();
    policy["days"] = web::json::value::number(30);
    policy["display"] = web::json::value::parse("[1, 2, 3]");
    const auto url = session.cloud.admin("POST", "/admin/retention", policy).at("retentionUrl").as_string();
    room->setDataRetentionUrl(url);
    second->setDataRetentionUrl(url);
    auto third = world->addServerRoom(session.seed(1, 0).first.front());
    const std::string unknown = url + "-unknown";
    third->setDataRetentionUrl(unknown);

    settings().syncDataRetentionPolicies();
    ASSERT_TRUE(world->recorder->signal.waitFor([&] { return world->model->policyUpdates == 1; }));
    const auto requests = session.cloud.requests("/retention/api/v1/organizations");
    ASSERT_EQ(requests.size(), 1u);
    const auto urls = web::json::value::parse(requests[0].body).at("retentionUrls").as_array();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls.at(0).as_string(), std::min(url, unknown));
    EXPECT_EQ(settings().getDataRetentionPeriod(roomId), 30);
    EXPECT_EQ(settings().getDataRetentionPeriod(third->getConversationId()), -1);
    EXPECT_EQ(settings().getDataRetentionPeriod(teliq::guid::generateGuid()), -1);
    auto stored = world->model->getDataRetentionPolicy(url);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayYears, 1);
    EXPECT_EQ(stored->displayMonths, 2);
    EXPECT_EQ(stored->displayDays, 3);
    EXPECT_FALSE(world->model->getDataRetentionPolicy(unknown));

    // An item the service failed to answer never replaces the stored policy.
    auto items = web::json::value::parse(R"({"items": [{"retentionUrl": ")" + url
        + R"(", "status": 500, "retentionDays": 1}, {"retentionUrl": ")" + unknown
        + R"(", "status": 200, "retentionDays": 7}]})");
    auto rule = web::json::value::object();
    rule["method"] = web::json::value::string("POST");
    rule["path"] = web::json::value::string("/retention/api/v1/organizations");
    rule["json"] = items;
    session.cloud.addFailure(rule);
    settings().syncDataRetentionPolicies();
    ASSERT_TRUE(world->recorder->signal.waitFor([&] { return world->model->policyUpdates >= 2; }));
    EXPECT_EQ(settings().getDataRetentionPeriod(roomId), 30);
    EXPECT_EQ(settings().getDataRetentionPeriodByUrl(unknown), 7);

    // Once every address is known nothing is asked; a new one alone is asked about.
    settings().syncNewDataRetentionPolicies();
    EXPECT_EQ(session.cloud.requests("/retention/api/v1/organizations").size(), 2u);
    policy["days"] = web::json::value::number(10);
    const auto added = session.cloud.admin("POST", "/admin/retention", policy).at("retentionUrl").as_string();
    world->addServerRoom(session.seed(1, 0).first.front())->setDataRetentionUrl(added);
    settings().syncNewDataRetentionPolicies();
    ASSERT_TRUE(world->recorder->signal.waitFor([&] { return world->model->policyUpdates >= 3; }));
    const auto asked = session.cloud.requests("/retention/api/v1/organizations");
    ASSERT_EQ(asked.size(), 3u);
    const auto only = web::json::value::parse(asked[2].body).at("retentionUrls").as_array();
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only.at(0).as_string(), added);
    EXPECT_EQ(settings().getDataRetentionPeriodByUrl(added), 10);
}
