// The integrations of rooms as the bridge sees them.
#pragma once

#include "core/model/Integration.h"
#include "core/runtime/IService.h"

#include <functional>
#include <memory>
#include <vector>

class IIntegrationService : public IService {
public:
    ~IIntegrationService() override = default;
    virtual std::shared_ptr<model::Integration> getIntegration(const teliq::guid& id) = 0;
    // The ids held now; the callback reports the refresh from the server.
    virtual std::vector<teliq::guid> getIntegrationsForRoom(
        const teliq::guid& roomId, std::function<void(const std::vector<teliq::guid>&, bool failed)> callback)
        = 0;
    virtual void removeIntegrationInRoom(
        const teliq::guid& roomId, const teliq::guid& integrationId, std::function<void(bool failed)> callback)
        = 0;
};
