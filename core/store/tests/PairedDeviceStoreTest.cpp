// Paired devices on a real keyed database file: kind texts, merging batches,
// the stop flag, and the start-up read into the paired-devices service.
#include "EntityTestSupport.h"

#include "core/model/AuxiliaryDevice.h"

using namespace entitytest;

namespace {
const teliq::guid kOrg("7f4c1b2a-0e9d-4c3b-8a7f-6e5d4c3b2a19");

std::shared_ptr<model::AuxiliaryDevice> device(const std::string& id, model::AuxiliaryDeviceType type,
    const std::string& name = "Board room", bool selectable = true, bool ultrasound = true)
{
    return std::make_shared<model::AuxiliaryDevice>(
        teliq::guid(id), kOrg, name, "board@example.test", "Third floor", type, selectable, ultrasound);
}

const std::string kA = "11111111-1111-4111-8111-111111111111";
const std::string kB = "22222222-2222-4222-8222-222222222222";
const std::string kC = "33333333-3333-4333-8333-333333333333";

std::vector<std::vector<transport::AdapterAuxiliaryDevice>> loadedDevices(EntitySession& session)
{
    session.onUserDb([&] { session.store->getAuxiliaryDevicesSync(); });
    std::lock_guard lock(session.core->devices->mutex);
    return session.core->devices->calls;
}
} // namespace

TEST(PairedDeviceStore, EachKindIsStoredUnderItsText)
{
    EntitySession session;
    struct Case {
        std::string id;
        model::AuxiliaryDeviceType type;
        std::string text;
    };
    const std::vector<Case> cases{
        {kA, model::AUXILIARY_DEVICE_ORRANDEL, "ORRANDEL"},
        {kB, model::AUXILIARY_DEVICE_TELIQ, "TELIQ"},
        {kC, static_cast<model::AuxiliaryDeviceType>(17), "UNKNOWN"},
        {"44444444-4444-4444-8444-444444444444", model::AUXILIARY_DEVICE_UC, "UC"},
        {"55555555-5555-4555-8555-555555555555", model::AUXILIARY_DEVICE_PSTN, "PSTN"},
    };
    std::vector<std::shared_ptr<model::AuxiliaryDevice>> devices;
    for (const auto& c : cases)
        devices.push_back(device(c.id, c.type));
    session.store->storeAuxiliaryDevicesAsync(devices);
    auto raw = session.raw();
    for (const auto& c : cases)
        EXPECT_EQ(raw->value("SELECT TYPE FROM AuxiliaryDevice WHERE AUX_DEVICE_ID = '" + c.id + "'"), c.text) << c.id;
    EXPECT_EQ(raw->rows("SELECT EMAIL, NAME, DESCRIPTION, ORG_ID, SELECTABLE, ALWAY_ULTRASOUND_PAIR FROM "
                        "AuxiliaryDevice WHERE AUX_DEVICE_ID = '"
                  + kA + "'"),
        (std::vector<std::vector<std::string>>{
            {"board@example.test", "Board room", "Third floor", kOrg.toTeliqString(), "1", "1"}}));
}

TEST(PairedDeviceStore, BatchesMergeAndAStoredDeviceIsReplaced)
{
    EntitySession session;
    session.store->storeAuxiliaryDevicesAsync(
        {device(kA, model::AUXILIARY_DEVICE_UC), device(kB, model::AUXILIARY_DEVICE_UC)});
    session.store->storeAuxiliaryDevicesAsync({device(kB, model::AUXILIARY_DEVICE_UC, "Renamed")});
    session.store->storeAuxiliaryDevicesAsync({});
    auto raw = session.raw();
    EXPECT_EQ(raw->rows("SELECT AUX_DEVICE_ID, NAME FROM AuxiliaryDevice ORDER BY AUX_DEVICE_ID"),
        (std::vector<std::vector<std::string>>{{kA, "Board room"}, {kB, "Renamed"}}));
}

TEST(PairedDeviceStore, NothingIsWrittenOnceTheDatabaseIsBeingRemoved)
{
    EntitySession session;
    session.store->mStopping = true;
    session.store->storeAuxiliaryDevicesAsync({device(kA, model::AUXILIARY_DEVICE_UC)});
    session.store->mStopping = false;
    EXPECT_EQ(session.raw()->value("SELECT COUNT(*) FROM AuxiliaryDevice"), "0");
}

TEST(PairedDeviceStore, ANullIdIsReportedAndStillStored)
{
    EntitySession session;
    AssertRecorder asserts;
    session.store->storeAuxiliaryDevicesAsync(
        {device("", model::AUXILIARY_DEVICE_UC), device("bad", model::AUXILIARY_DEVICE_UC)});
    EXPECT_EQ(asserts.expressions(), (std::vector<std::string>{"!id.isNull()", "!id.isNull()"}));
    EXPECT_EQ(
        session.raw()->value("SELECT AUX_DEVICE_ID FROM AuxiliaryDevice"), "00000000-0000-0000-0000-000000000000");
}

TEST(PairedDeviceStore, StartUpHandsRoomAndUcDevicesToTheService)
{
    EntitySession session;
    EXPECT_TRUE(loadedDevices(session).empty()); // no rows: the service is not called

    session.store->storeAuxiliaryDevicesAsync({device(kC, model::AUXILIARY_DEVICE_TELIQ)});
    auto calls = loadedDevices(session);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].empty()); // only other kinds: called with an empty list

    session.store->storeAuxiliaryDevicesAsync({device(kA, model::AUXILIARY_DEVICE_ORRANDEL, "Room A", true, true),
        device(kB, model::AUXILIARY_DEVICE_UC, "Desk phone", false, true)});
    calls = loadedDevices(session);
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].size(), 2u);
    std::map<std::string, transport::AdapterAuxiliaryDevice> byId;
    for (const auto& d : calls[1])
        byId[d.id.toTeliqString()] = d;
    const auto& room = byId.at(kA);
    EXPECT_EQ(room.deviceClass, "room");
    EXPECT_EQ(room.roomName, "Room A");
    EXPECT_EQ(room.userAssignedName, "");
    EXPECT_FALSE(room.userAssignedNameIsPlain);
    EXPECT_EQ(room.description, "Third floor");
    EXPECT_EQ(room.machineType, "ORRANDEL");
    EXPECT_EQ(room.email, "board@example.test");
    EXPECT_EQ(room.orgId, kOrg);
    EXPECT_TRUE(room.selectable);
    EXPECT_TRUE(room.alwaysUltrasoundPair);
    const auto& uc = byId.at(kB);
    EXPECT_EQ(uc.deviceClass, "uc-cloud");
    EXPECT_EQ(uc.userAssignedName, "Desk phone");
    EXPECT_TRUE(uc.userAssignedNameIsPlain);
    EXPECT_EQ(uc.roomName, "");
    EXPECT_EQ(uc.description, "");
    EXPECT_EQ(uc.machineType, "");
    EXPECT_EQ(uc.email, "");
    EXPECT_TRUE(uc.orgId.isNull());
    EXPECT_FALSE(uc.selectable);
    EXPECT_FALSE(uc.alwaysUltrasoundPair);
    std::lock_guard lock(session.core->devices->mutex);
    EXPECT_EQ(session.core->devices->flags.back(), std::make_pair(false, true));
}
