// The integrations known in memory, keyed by id.
#pragma once

#include "core/model/Integration.h"

#include <memory>
#include <vector>

namespace model {

class IIntegrationModel {
public:
    virtual ~IIntegrationModel() = default;
    virtual std::shared_ptr<Integration> getIntegration(const teliq::guid& id) = 0;
    virtual std::vector<teliq::guid> getIntegrationsForConversation(const teliq::guid& roomId) = 0;
    // Replaces records of the same id or appends them; the ids the room then has.
    virtual std::vector<teliq::guid> createOrUpdateIntegrations(
        const std::vector<std::shared_ptr<Integration>>& integrations, const teliq::guid& roomId)
        = 0;
    virtual void removeIntegrations(const std::vector<teliq::guid>& ids) = 0;
};

} // namespace model
