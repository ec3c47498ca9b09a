// The integrations of rooms in list order, guarded by one lock.
#pragma once

#include "core/notes/IIntegrationModel.h"
#include "core/runtime/Handle.h"

#include <mutex>

class IDataWarehouse;

namespace model {

class IntegrationModel : public IIntegrationModel {
public:
    // The store is kept for later use; nothing is stored yet.
    explicit IntegrationModel(teliq::handle<IDataWarehouse> dataWarehouse);

    std::shared_ptr<Integration> getIntegration(const teliq::guid& id) override;
    std::vector<teliq::guid> getIntegrationsForConversation(const teliq::guid& roomId) override;
    std::vector<teliq::guid> createOrUpdateIntegrations(
        const std::vector<std::shared_ptr<Integration>>& integrations, const teliq::guid& roomId) override;
    void removeIntegrations(const std::vector<teliq::guid>& ids) override;

private:
    std::vector<teliq::guid> idsOfRoom(const teliq::guid& roomId) const;

    teliq::handle<IDataWarehouse> mDataWarehouse;
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Integration>> mIntegrations;
};

} // namespace model
