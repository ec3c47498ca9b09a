// What the lower layers call on the paired-devices service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/SearchResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    // What the search service asks. The defaults stand for a service that
    // holds no devices.
    // Reports the hits, where the next page starts and whether the source is done.
    virtual void searchAuxiliaryDevicesLocally(const std::string& /*query*/, int64_t /*startFrom*/, uint32_t /*limit*/,
        std::function<void(const std::vector<SearchResult>&, int64_t, bool)> callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // The room devices a server search found.
    virtual void updateAuxiliaryDevicesAfterSearch(std::vector<transport::AdapterAuxiliaryDevice> /*devices*/) { }
};
