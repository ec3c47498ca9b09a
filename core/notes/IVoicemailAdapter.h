// Client of the voicemail service and its listeners.
#pragma once

#include "core/notes/AdapterVoicemailInfo.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>

class IVoicemailAdapterCallback {
public:
    virtual ~IVoicemailAdapterCallback() = default;
    virtual void onVoicemailChangedEvent(const transport::AdapterVoicemailInfo& info) = 0;
};

class IVoicemailAdapter : public NotificationHelper<IVoicemailAdapterCallback> {
public:
    ~IVoicemailAdapter() override = default;
    virtual void init() = 0;
    // The callback runs once, and only for a usable answer.
    virtual void retrieveVoicemails(std::function<void(const transport::AdapterVoicemailInfo&)> callback) = 0;
};
