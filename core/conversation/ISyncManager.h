// Keeps the rooms in step with the server: what the conversation service
// forwards to it and asks of it.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/network/NetworkEvent.h"
#include "core/runtime/NetworkEvents.h"

#include <cstdint>

struct SyncStatus {
    enum State : int32_t {
        Syncing = 0,
        InSync = 1,
        NotInSync = 2,
    };
    State state = NotInSync;
    // End of the last successful sync, milliseconds since 1970; 0 before the first.
    int64_t lastSyncTime = 0;
};

class ISyncManager : public IConversationServiceManager {
public:
    ~ISyncManager() override = default;
    virtual void onNetworkEvent(NetworkEvent /*event*/, NetworkEventArgs /*args*/) { }
    virtual void onPowerEvent(PowerEvent /*event*/) { }
    virtual bool isInSyncWithTeliqBackend() { return false; }
    virtual SyncStatus getSyncStatus() const { return {}; }
    // At each sign-in.
    virtual void populateInternalInitialStateFromPersistencyAsync() { }
    // Stops the periodic sync; a running cycle ends on its own.
    virtual void deinit() { }
};
