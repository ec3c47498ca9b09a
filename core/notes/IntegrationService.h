// The integrations of rooms: listed at the integrations service, kept in
// memory, removed by a moderator of the room or the integration's creator.
#pragma once

#include "core/notes/IIntegrationAdapter.h"
#include "core/notes/IIntegrationModel.h"
#include "core/notes/IIntegrationService.h"
#include "core/runtime/Handle.h"

class IContactService;
class IConversationService;

class IntegrationService : public IIntegrationService, public std::enable_shared_from_this<IntegrationService> {
public:
    // Setting that holds the integrations service's address.
    static const std::string kServiceUrlSetting;

    explicit IntegrationService(teliq::handle<ICoreFramework> coreFramework);
    ~IntegrationService() override = default;

    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    std::shared_ptr<model::Integration> getIntegration(const teliq::guid& id) override;
    std::vector<teliq::guid> getIntegrationsForRoom(
        const teliq::guid& roomId, std::function<void(const std::vector<teliq::guid>&, bool failed)> callback) override;
    void removeIntegrationInRoom(const teliq::guid& roomId, const teliq::guid& integrationId,
        std::function<void(bool failed)> callback) override;

private:
    teliq::handle<ICoreFramework> mCoreFramework;
    std::shared_ptr<model::IIntegrationModel> mModel;
    std::shared_ptr<IIntegrationAdapter> mAdapter;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IConversationService> mConversationService;
};
