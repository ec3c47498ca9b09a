// The voicemail status as the bridge sees it.
#pragma once

#include "core/notes/IVoicemailServiceCallback.h"
#include "core/notes/VoicemailInfo.h"
#include "core/runtime/IService.h"
#include "core/runtime/NotificationHelper.h"

class IVoicemailService : public IService, public NotificationHelper<IVoicemailServiceCallback> {
public:
    ~IVoicemailService() override = default;
    virtual std::shared_ptr<model::VoicemailInfo> getVoicemailInfo() = 0;
    virtual bool isVoicemailEnabled() = 0;
};
