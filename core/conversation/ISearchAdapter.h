// The REST client of the search service: directory searches (people,
// robots, room devices) and the encrypted message search. Each call answers
// exactly once, also on failure (an empty list and success false).
#pragma once

#include "core/conversation/SearchServiceTelemetry.h"
#include "core/model/AdapterActivity.h"
#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/AdapterParticipant.h"
#include "core/model/SearchModifier.h"
#include "core/network/INetworkManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class EncryptionKey;
}

class ISearchAdapter : public network::INetworkManagerCallback {
public:
    using PeopleCallback = std::function<void(
        std::vector<transport::AdapterParticipant>, SearchServiceTelemetry::DirectorySearchTelemetryData)>;
    using DevicesCallback = std::function<void(
        std::vector<transport::AdapterAuxiliaryDevice>, SearchServiceTelemetry::DirectorySearchTelemetryData)>;
    using MessagesCallback = std::function<void(
        std::vector<transport::AdapterActivity>, SearchServiceTelemetry::ContentSearchTelemetryData)>;

    ~ISearchAdapter() override = default;

    virtual void searchContacts(const std::string& query, uint32_t limit, bool includeRobots, PeopleCallback callback)
        = 0;
    virtual void searchRobots(const std::string& query, uint32_t limit, PeopleCallback callback) = 0;
    // The query leaves encrypted with the key, which must be present; endDate
    // (ISO-8601 UTC, may be empty) bounds the page from above.
    virtual void searchMessages(const std::string& query, bool filesOnly, const std::string& endDate, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, const std::shared_ptr<model::EncryptionKey>& key,
        MessagesCallback callback)
        = 0;
    // Always asks for 20 devices.
    virtual void searchDevices(const std::string& query, uint32_t limit, DevicesCallback callback) = 0;
};
