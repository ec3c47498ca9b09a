// What the lower layers call on the paired-devices service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/AdapterAuxiliaryDevice.h"

#include <vector>

class IAuxiliaryDeviceService {
public:
    virtual ~IAuxiliaryDeviceService() = default;

    // Creates or updates the service's devices from the records, by device class.
    virtual void createOrUpdateAuxiliaryDevices(
        const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool notify, bool fromStore)
        = 0;
};
