// Measures one phase of a sync cycle as one "sync_record" event: opened when
// the phase starts, counted while it runs, and submitted or discarded when it
// ends. Shared by the phase's completions; a reporter released while its
// event is still open discards it, so no event stays open.
#pragma once

#include "core/model/Result.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <mutex>
#include <string>

class ICoreFramework;

class SyncTelemetryReporter {
public:
    // A phase (1 to 3) of the initial sync.
    SyncTelemetryReporter(teliq::handle<ICoreFramework> core, int phase);
    // The main sync; opened by initiateTelemetryRecord.
    explicit SyncTelemetryReporter(teliq::handle<ICoreFramework> core);
    ~SyncTelemetryReporter();

    SyncTelemetryReporter(const SyncTelemetryReporter&) = delete;
    SyncTelemetryReporter& operator=(const SyncTelemetryReporter&) = delete;

    void initiateTelemetryRecord(
        teliq::handle<ICoreFramework> core, int phase, int64_t lastSyncTime, bool initialSync, bool isPeriodic);
    // Adds to an integer key of the open event; dropped once it was reported.
    void incrementValue(const std::string& key, unsigned amount);
    // Completes the event, or discards it: a periodic phase that succeeded
    // without adding messages, or a failed one when discardIfFailed.
    void reportTelemetry(bool discardIfFailed, const teliq::Result& outcome, int extraSyncs);
    // True while an event is open.
    bool isOpen() const;
    teliq::guid recordId() const;

private:
    void discardLocked();

    teliq::guid mRecordId;
    teliq::handle<ICoreFramework> mCoreFramework;
    mutable std::mutex mMutex;
    int mPhase = 0;
    bool mInitialSync = false;
    bool mIsPeriodic = false;
    int64_t mMessagesAdded = 0;
};
