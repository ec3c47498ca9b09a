// The voicemail service: the status fetched over REST ("vmInfo/") and the
// "voicemail.info" events pushed over the event channel.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/notes/IVoicemailAdapter.h"
#include "core/runtime/Handle.h"

#include <memory>

class VoicemailAdapter : public IVoicemailAdapter,
                         public network::INetworkManagerCallback,
                         public std::enable_shared_from_this<VoicemailAdapter> {
public:
    explicit VoicemailAdapter(teliq::handle<network::INetworkManager> networkManager);
    ~VoicemailAdapter() override = default;

    void init() override;
    void retrieveVoicemails(std::function<void(const transport::AdapterVoicemailInfo&)> callback) override;
    void onHalcynEventArrived(const web::json::value& event) override;

    // Reads the "vmInfo" member of the object; false when it is missing or null.
    static bool parseResponse(const web::json::value& json, transport::AdapterVoicemailInfo& info);

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};
