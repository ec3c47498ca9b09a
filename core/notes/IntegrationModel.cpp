#include "core/notes/IntegrationModel.h"

#include <algorithm>

namespace model {

IntegrationModel::IntegrationModel(teliq::handle<IDataWarehouse> dataWarehouse)
    : mDataWarehouse(std::move(dataWarehouse))
{
}

std::shared_ptr<Integration> IntegrationModel::getIntegration(const teliq::guid& id)
{
    std::lock_guard lock(mMutex);
    for (const auto& integration : mIntegrations) {
        if (integration->id == id)
            return integration;
    }
    return nullptr;
}

std::vector<teliq::guid> IntegrationModel::idsOfRoom(const teliq::guid& roomId) const
{
    std::vector<teliq::guid> ids;
    for (const auto& integration : mIntegrations) {
        if (integration->roomId == roomId)
            ids.push_back(integration->id);
    }
    return ids;
}

std::vector<teliq::guid> IntegrationModel::getIntegrationsForConversation(const teliq::guid& roomId)
{
    std::lock_guard lock(mMutex);
    return idsOfRoom(roomId);
}

std::vector<teliq::guid> IntegrationModel::createOrUpdateIntegrations(
    const std::vector<std::shared_ptr<Integration>>& integrations, const teliq::guid& roomId)
{
    std::lock_guard lock(mMutex);
    for (const auto& integration : integrations) {
        auto held = std::find_if(mIntegrations.begin(), mIntegrations.end(),
            [&](const std::shared_ptr<Integration>& i) { return i->id == integration->id; });
        if (held != mIntegrations.end())
            *held = integration;
        else
            mIntegrations.push_back(integration);
    }
    return idsOfRoom(roomId);
}

void IntegrationModel::removeIntegrations(const std::vector<teliq::guid>& ids)
{
    std::lock_guard lock(mMutex);
    mIntegrations.erase(std::remove_if(mIntegrations.begin(), mIntegrations.end(),
                            [&](const std::shared_ptr<Integration>& i) {
                                return std::find(ids.begin(), ids.end(), i->id) != ids.end();
                            }),
        mIntegrations.end());
}

} // namespace model
