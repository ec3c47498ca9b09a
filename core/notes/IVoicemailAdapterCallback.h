// Listener of the voicemail statuses that the voicemail service pushes.
#pragma once

#include "core/notes/AdapterVoicemailInfo.h"

class IVoicemailAdapterCallback {
public:
    virtual ~IVoicemailAdapterCallback() = default;
    virtual void onVoicemailChangedEvent(const transport::AdapterVoicemailInfo& info) = 0;
};
