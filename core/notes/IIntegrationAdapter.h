// REST client of the integrations service.
#pragma once

#include "core/notes/AdapterIntegration.h"

#include <functional>
#include <string>
#include <vector>

class IIntegrationAdapter {
public:
    using ListCallback = std::function<void(const std::vector<transport::AdapterIntegration>&, bool failed)>;
    using RemoveCallback = std::function<void(bool failed)>;

    virtual ~IIntegrationAdapter() = default;
    virtual void getIntegrationsForRoom(const teliq::guid& roomId, ListCallback callback) = 0;
    virtual void removeIntegration(
        const teliq::guid& integrationId, const std::string& integrationType, RemoveCallback callback)
        = 0;
};
