// What the lower layers call on the paired-devices service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/AdapterAuxiliaryDevice.h"

#include <memory>
#include <vector>

namespace model {
class AuxiliaryDevice;
}

class IAuxiliaryDeviceService {
public:
    virtual ~IAuxiliaryDeviceService() = default;

    // Creates or updates the service's devices from the records, by device class.
    virtual void createOrUpdateAuxiliaryDevices(
        const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool notify, bool fromStore)
        = 0;
    // The device calls and shares go to, or null when none is selected.
    virtual std::shared_ptr<model::AuxiliaryDevice> getSelectedAuxiliaryDevice() { return nullptr; }
};
