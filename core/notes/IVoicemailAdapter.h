// Client of the voicemail service and its listeners.
#pragma once

#include "core/notes/AdapterVoicemailInfo.h"
#include "core/notes/IVoicemailAdapterCallback.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>

class IVoicemailAdapter : public NotificationHelper<IVoicemailAdapterCallback> {
public:
    ~IVoicemailAdapter() override = default;
    virtual void init() = 0;
    // The callback runs once, and only for a usable answer.
    virtual void retrieveVoicemails(std::function<void(const transport::AdapterVoicemailInfo&)> callback) = 0;
};
