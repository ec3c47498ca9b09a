// The integrations of a room as the integrations service lists them.
#pragma once

#include "core/runtime/Guid.h"

#include <string>
#include <vector>

namespace transport {

struct AdapterIntegrationData {
    teliq::guid id;
    teliq::guid roomId;
    teliq::guid creatorId;
    std::string avatarUrl;
    std::string displayName;
    std::string webhookUrl;
};

// One integration type of a room with its entries in answer order.
struct AdapterIntegration {
    std::string integrationType;
    std::vector<AdapterIntegrationData> data;
};

} // namespace transport
