// Paired devices: written by the paired-devices service, read back at
// start-up by the deferred task of the initial state.
#include "core/store/DataWarehouse.h"

#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/AuxiliaryDevice.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DataWarehouseRows_p.h"

const std::string DataWarehouse::AUXILIARY_DEVICE_TYPE_UNKNOWN = "UNKNOWN";
const std::string DataWarehouse::AUXILIARY_DEVICE_TYPE_TELIQ = "TELIQ";
const std::string DataWarehouse::AUXILIARY_DEVICE_TYPE_PSTN = "PSTN";
const std::string DataWarehouse::AUXILIARY_DEVICE_TYPE_UC = "UC";
const std::string DataWarehouse::AUXILIARY_DEVICE_TYPE_ORRANDEL = "ORRANDEL";

namespace {
const std::string& deviceTypeText(model::AuxiliaryDeviceType type)
{
    switch (type) {
    case model::AUXILIARY_DEVICE_TELIQ:
        return DataWarehouse::AUXILIARY_DEVICE_TYPE_TELIQ;
    case model::AUXILIARY_DEVICE_PSTN:
        return DataWarehouse::AUXILIARY_DEVICE_TYPE_PSTN;
    case model::AUXILIARY_DEVICE_UC:
        return DataWarehouse::AUXILIARY_DEVICE_TYPE_UC;
    case model::AUXILIARY_DEVICE_ORRANDEL:
        return DataWarehouse::AUXILIARY_DEVICE_TYPE_ORRANDEL;
    case model::AUXILIARY_DEVICE_UNKNOWN:
        break;
    }
    return DataWarehouse::AUXILIARY_DEVICE_TYPE_UNKNOWN;
}
} // namespace

void DataWarehouse::storeAuxiliaryDevicesAsync(const std::vector<std::shared_ptr<model::AuxiliaryDevice>>& devices)
{
    if (mStopping)
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(devices.size());
    for (const auto& device : devices) {
        if (!device)
            continue;
        const teliq::guid id = device->getId();
        std::string name = device->getName();
        std::string email = device->getEmail();
        std::string description = device->getDescription();
        const teliq::guid orgId = device->getOrgId();
        const model::AuxiliaryDeviceType type = device->getType();
        TELIQ_ASSERT(!id.isNull());
        // "LAST_SELECTED" is written empty: nothing reads it back.
        rows.push_back({
            {names.AUX_DEVICE_ID, id.toTeliqString()},
            {names.EMAIL, std::move(email)},
            {names.NAME, std::move(name)},
            {names.DESCRIPTION, std::move(description)},
            {names.ORG_ID, orgId.toTeliqString()},
            {names.TYPE, deviceTypeText(type)},
            {names.LAST_SELECTED, std::string()},
            {names.SELECTABLE, device->isSelectable.load() ? 1 : 0},
            {names.ALWAY_ULTRASOUND_PAIR, device->alwaysPairByUltrasound.load() ? 1 : 0},
        });
    }
    insertRowsAsync(names.AuxiliaryDevice, std::move(rows));
}

void DataWarehouse::getAuxiliaryDevicesSync()
{
    auto db = mUserDB.load();
    if (!db)
        return;
    auto results = db->_fetchFromDatabase(names.AuxiliaryDevice, {}, 0, "", false);
    DataWarehouseRows::Reader rows(results);
    if (rows.empty())
        return;
    const int idColumn = rows.column(names.AUX_DEVICE_ID);
    const int typeColumn = rows.column(names.TYPE);
    const int nameColumn = rows.column(names.NAME);
    const int descriptionColumn = rows.column(names.DESCRIPTION);
    const int emailColumn = rows.column(names.EMAIL);
    const int orgColumn = rows.column(names.ORG_ID);
    const int selectableColumn = rows.column(names.SELECTABLE);
    const int ultrasoundColumn = rows.column(names.ALWAY_ULTRASOUND_PAIR);

    std::vector<transport::AdapterAuxiliaryDevice> devices;
    devices.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::string& type = rows.text(row, typeColumn);
        if (type == AUXILIARY_DEVICE_TYPE_ORRANDEL) {
            transport::AdapterAuxiliaryDevice adapterOrrandelDevice;
            adapterOrrandelDevice.id = rows.id(row, idColumn);
            adapterOrrandelDevice.deviceClass = "room";
            adapterOrrandelDevice.roomName = rows.text(row, nameColumn);
            adapterOrrandelDevice.description = rows.text(row, descriptionColumn);
            adapterOrrandelDevice.machineType = type;
            adapterOrrandelDevice.email = rows.text(row, emailColumn);
            adapterOrrandelDevice.orgId = rows.id(row, orgColumn);
            adapterOrrandelDevice.selectable = rows.flag(row, selectableColumn);
            adapterOrrandelDevice.alwaysUltrasoundPair = rows.flag(row, ultrasoundColumn);
            TELIQ_ASSERT(!adapterOrrandelDevice.id.isNull());
            devices.push_back(std::move(adapterOrrandelDevice));
        } else if (type == AUXILIARY_DEVICE_TYPE_UC) {
            transport::AdapterAuxiliaryDevice adapterUcDevice;
            adapterUcDevice.id = rows.id(row, idColumn);
            adapterUcDevice.deviceClass = "uc-cloud";
            adapterUcDevice.userAssignedName = rows.text(row, nameColumn);
            adapterUcDevice.userAssignedNameIsPlain = true;
            adapterUcDevice.selectable = rows.flag(row, selectableColumn);
            TELIQ_ASSERT(!adapterUcDevice.id.isNull());
            devices.push_back(std::move(adapterUcDevice));
        }
    }
    mAuxiliaryDeviceService.get_shared()->createOrUpdateAuxiliaryDevices(devices, false, true);
}
