// Listener of the voicemail service.
#pragma once

class IVoicemailServiceCallback {
public:
    virtual ~IVoicemailServiceCallback() = default;
    // Listeners read the new status through getVoicemailInfo.
    virtual void onVoicemailInfoChanged() = 0;
};
