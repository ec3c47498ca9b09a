#include "core/conversation/SyncTelemetryReporter.h"

#include "core/constants/ServiceTelemetry.h"
#include "core/constants/TransferTelemetry.h"
#include "core/conversation/BackFillManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

#include <exception>

namespace {

bool succeeded(const teliq::Result& outcome)
{
    return !outcome.errorHappened() && outcome.errorCode == 0;
}

} // namespace

SyncTelemetryReporter::SyncTelemetryReporter(teliq::handle<ICoreFramework> core, int phase)
    : mCoreFramework(core)
{
    initiateTelemetryRecord(std::move(core), phase, 0, true, false);
}

SyncTelemetryReporter::SyncTelemetryReporter(teliq::handle<ICoreFramework> core)
    : mCoreFramework(std::move(core))
{
}

SyncTelemetryReporter::~SyncTelemetryReporter()
{
    std::lock_guard lock(mMutex);
    if (mRecordId.isNull())
        return;
    try {
        discardLocked();
    } catch (const std::exception&) {
        // The telemetry service is gone with the session: nothing is left to release.
    }
}

void SyncTelemetryReporter::initiateTelemetryRecord(
    teliq::handle<ICoreFramework> core, int phase, int64_t lastSyncTime, bool initialSync, bool isPeriodic)
{
    mCoreFramework = core;
    auto framework = core.get_shared();
    auto telemetry = framework->getTelemetryService().get_shared();
    auto node = telemetry->createEmptyNode();
    const int64_t seconds = lastSyncTime != 0 ? (int64_t(TimeUtils::getNowUTC()) - lastSyncTime) / 1000 : 0;
    const bool backFill = Sync::getConfig(core).enabled;

    node->attachInteger(SyncTelemetryRecord::phase, phase);
    node->attachString(SyncTelemetryRecord::success, ResultStrings::failed);
    node->attachBoolean(SyncTelemetryRecord::initialSync, initialSync);
    node->attachBoolean(SyncTelemetryRecord::isPeriodic, isPeriodic);
    node->attachInteger(SyncTelemetryRecord::conversationsSynced, 0);
    node->attachInteger(SyncTelemetryRecord::activitiesSynced, 0);
    node->attachInteger(SyncTelemetryRecord::numberOfDBAccess, 0);
    node->attachInteger(SyncTelemetryRecord::numberOfExtraSyncs, 0);
    node->attachInteger(SyncTelemetryRecord::numberOfMessagesAdded, 0);
    node->attachInteger(SyncTelemetryRecord::numberOfMissedMessagesAdded, 0);
    node->attachInteger(SyncTelemetryRecord::errorCode, 0);
    node->attachString(SyncTelemetryRecord::errorText, std::string());
    node->attachInteger(SyncTelemetryRecord::secondsSinceLastSync, int(seconds));
    node->attachBoolean(SyncTelemetryRecord::syncBackfillEnabled, backFill);

    const teliq::guid id = teliq::guid::generateGuid();
    {
        std::lock_guard lock(mMutex);
        mPhase = phase;
        mInitialSync = initialSync;
        mIsPeriodic = isPeriodic;
        mMessagesAdded = 0;
        mRecordId = id;
    }
    telemetry->introduceEvent(SyncTelemetryRecord::recordName, id.toTeliqString(), node, SyncTelemetryRecord::eventType,
        model::TelemetryMetricCategory::NONE);
    telemetry->stampStart(SyncTelemetryRecord::recordName, id.toTeliqString(), SyncTelemetryRecord::syncTime);
}

void SyncTelemetryReporter::incrementValue(const std::string& key, unsigned amount)
{
    std::lock_guard lock(mMutex);
    if (mRecordId.isNull())
        return;
    if (key == SyncTelemetryRecord::numberOfMessagesAdded)
        mMessagesAdded += amount;
    mCoreFramework.get_shared()->getTelemetryService().get_shared()->incrementIntegerByValue(
        SyncTelemetryRecord::recordName, mRecordId.toTeliqString(), key, int(amount), false);
}

bool SyncTelemetryReporter::isOpen() const
{
    std::lock_guard lock(mMutex);
    return !mRecordId.isNull();
}

teliq::guid SyncTelemetryReporter::recordId() const
{
    std::lock_guard lock(mMutex);
    return mRecordId;
}

void SyncTelemetryReporter::discardLocked()
{
    const std::string id = mRecordId.toTeliqString();
    mRecordId = teliq::guid();
    mCoreFramework.get_shared()->getTelemetryService().get_shared()->discardEvent(SyncTelemetryRecord::recordName, id);
}

void SyncTelemetryReporter::reportTelemetry(bool discardIfFailed, const teliq::Result& outcome, int extraSyncs)
{
    std::lock_guard lock(mMutex);
    if (mRecordId.isNull())
        return;
    const bool success = succeeded(outcome);
    if ((mIsPeriodic && mMessagesAdded == 0 && success) || (!success && discardIfFailed)) {
        discardLocked();
        return;
    }
    auto framework = mCoreFramework.get_shared();
    auto telemetry = framework->getTelemetryService().get_shared();
    const std::string& name = SyncTelemetryRecord::recordName;
    const std::string id = mRecordId.toTeliqString();
    if (!success) {
        telemetry->updateInteger(name, id, SyncTelemetryRecord::errorCode,
            outcome.errorCode != 0 ? outcome.errorCode : outcome.httpStatusCode, false);
        telemetry->updateString(name, id, SyncTelemetryRecord::errorText, outcome.message, false);
    }
    // The results carry no user-failure mark, so a failure is always "false".
    telemetry->updateString(
        name, id, SyncTelemetryRecord::success, success ? ResultStrings::success : ResultStrings::failed, false);
    telemetry->updateInteger(name, id, SyncTelemetryRecord::numberOfExtraSyncs, extraSyncs, false);
    telemetry->stampEnd(name, id, SyncTelemetryRecord::syncTime);
    telemetry->stampStart(name, id, SyncTelemetryRecord::dbWriteTime);

    const bool first = mInitialSync && mPhase == 1;
    teliq::handle<ITelemetryService> telemetryHandle = framework->getTelemetryService();
    auto finish = [telemetryHandle, name, id, first, success] {
        auto service = std::weak_ptr<ITelemetryService>(telemetryHandle).lock();
        if (!service)
            return;
        service->stampEnd(name, id, SyncTelemetryRecord::dbWriteTime);
        service->markEventSubmittable(name, id, first, success, false);
    };
    mRecordId = teliq::guid();
    auto store = std::weak_ptr<IDataWarehouse>(framework->getDataWarehouse()).lock();
    if (success && store)
        // The store write measured is queued behind whatever store work is already waiting.
        store->setValue("_dummyKey_", "_dummyValue_", false, finish, false);
    else
        finish();
}
