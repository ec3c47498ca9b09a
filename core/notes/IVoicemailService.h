// The voicemail status as the bridge sees it.
#pragma once

#include "core/notes/VoicemailInfo.h"
#include "core/runtime/IService.h"
#include "core/runtime/NotificationHelper.h"

class IVoicemailServiceCallback {
public:
    virtual ~IVoicemailServiceCallback() = default;
    // Listeners read the new status through getVoicemailInfo.
    virtual void onVoicemailInfoChanged() = 0;
};

class IVoicemailService : public IService, public NotificationHelper<IVoicemailServiceCallback> {
public:
    ~IVoicemailService() override = default;
    virtual std::shared_ptr<model::VoicemailInfo> getVoicemailInfo() = 0;
    virtual bool isVoicemailEnabled() = 0;
};
