#include "core/framework/BasicServices.h"

#include "core/model/Conversation.h"
#include "core/runtime/RootLogger.h"

std::shared_ptr<model::Conversation> BasicConversationService::createBaseConversation(
    const teliq::guid& id, const std::string&)
{
    return std::make_shared<model::Conversation>(id);
}

std::shared_ptr<model::TelemetryEventNode> BasicTelemetryService::createEmptyNode()
{
    return std::make_shared<model::TelemetryEventNode>();
}

void BasicTelemetryService::sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string& eventType,
    model::TelemetryMetricCategory, bool, bool, bool, bool)
{
    std::lock_guard lock(mMutex);
    mSent.push_back(eventType);
}

std::shared_ptr<model::TelemetryEventContext> BasicTelemetryService::stage(
    const std::string& recordName, const std::string& recordId)
{
    std::shared_ptr<model::TelemetryEventContext> context;
    {
        std::lock_guard lock(mMutex);
        auto& slot = mRecords[{recordName, recordId}];
        if (slot)
            return slot;
        slot = std::make_shared<model::TelemetryEventContext>();
        slot->eventTree = std::make_shared<model::TelemetryEventNode>();
        context = slot;
    }
    // The listeners that registered for the record name give its defaults;
    // called outside the lock.
    StringAssociativeNotificationHelper<ITelemetryServiceCallback>::fireNotification(
        [&](const std::shared_ptr<ITelemetryServiceCallback>& listener) {
            listener->onCreateEvent(recordName, recordId, context);
        },
        recordName);
    return context;
}

void BasicTelemetryService::introduceEvent(const std::string& recordName, const std::string& recordId,
    const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
    model::TelemetryMetricCategory)
{
    auto context = std::make_shared<model::TelemetryEventContext>();
    context->eventTree = node ? node : std::make_shared<model::TelemetryEventNode>();
    context->eventType = eventType;
    std::lock_guard lock(mMutex);
    mRecords[{recordName, recordId}] = context;
}

void BasicTelemetryService::updateInteger(
    const std::string& recordName, const std::string& recordId, const std::string& key, int value, bool)
{
    auto context = stage(recordName, recordId);
    std::lock_guard lock(mMutex);
    context->eventTree->attachInteger(key, value);
}

void BasicTelemetryService::updateDouble(
    const std::string& recordName, const std::string& recordId, const std::string& key, double value, bool)
{
    auto context = stage(recordName, recordId);
    std::lock_guard lock(mMutex);
    context->eventTree->attachDouble(key, value);
}

void BasicTelemetryService::updateString(
    const std::string& recordName, const std::string& recordId, const std::string& key, const std::string& value, bool)
{
    auto context = stage(recordName, recordId);
    std::lock_guard lock(mMutex);
    context->eventTree->attachString(key, value);
}

void BasicTelemetryService::updateBoolean(
    const std::string& recordName, const std::string& recordId, const std::string& key, bool value, bool)
{
    auto context = stage(recordName, recordId);
    std::lock_guard lock(mMutex);
    context->eventTree->attachBoolean(key, value);
}

void BasicTelemetryService::markEventSubmittable(
    const std::string& recordName, const std::string& recordId, bool, bool, bool)
{
    std::lock_guard lock(mMutex);
    auto it = mRecords.find({recordName, recordId});
    if (it == mRecords.end())
        return;
    it->second->submittable = true;
    mSent.push_back(it->second->eventType.empty() ? recordName : it->second->eventType);
}

std::shared_ptr<model::TelemetryEventContext> BasicTelemetryService::record(
    const std::string& recordName, const std::string& recordId)
{
    std::lock_guard lock(mMutex);
    auto it = mRecords.find({recordName, recordId});
    return it == mRecords.end() ? nullptr : it->second;
}

std::vector<std::string> BasicTelemetryService::sentEventTypes()
{
    std::lock_guard lock(mMutex);
    return mSent;
}

bool FrameworkEncryptionService::onExit(std::function<void(bool)> completion)
{
    return encryption::EncryptionService::onExit([completion] {
        if (completion)
            completion(true);
    });
}

void FrameworkEncryptionService::onEphemeralKeyStateChanged(const teliq::Result& result)
{
    encryption::EncryptionService::onEphemeralKeyStateChanged(result);
    if (!result.errorHappened() && result.errorCode == 0)
        TELIQ_LOG(Info, "Key-service channel negotiated.");
    else
        TELIQ_LOG(Warn, "Key-service channel not negotiated, code " + std::to_string(result.errorCode));
}
