// The signed-in user's voicemail status: fetched when the event channel
// reconnects and followed through pushed events, while both voicemail
// settings are on.
#pragma once

#include "core/notes/IVoicemailAdapter.h"
#include "core/notes/IVoicemailModel.h"
#include "core/notes/IVoicemailService.h"
#include "core/runtime/Handle.h"

namespace network {
class INetworkManager;
}

class VoicemailService : public IVoicemailService,
                         public IVoicemailAdapterCallback,
                         public std::enable_shared_from_this<VoicemailService> {
public:
    explicit VoicemailService(teliq::handle<ICoreFramework> coreFramework);
    ~VoicemailService() override = default;

    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    std::shared_ptr<model::VoicemailInfo> getVoicemailInfo() override;
    bool isVoicemailEnabled() override;
    // Pushed status: taken only when it names the signed-in user.
    void onVoicemailChangedEvent(const transport::AdapterVoicemailInfo& info) override;

    virtual std::shared_ptr<model::IVoicemailModel> createModelInstance();

private:
    void retrieveVoicemailInfo();
    void updateVoicemailInfo(const transport::AdapterVoicemailInfo& info);

    std::shared_ptr<IVoicemailAdapter> mAdapter;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    std::shared_ptr<model::IVoicemailModel> mModel;
};
