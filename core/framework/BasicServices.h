// The least of each service that start-up, sign-in and exit need while the
// service itself is not built: it keeps the service contract and holds
// nothing. Each service's own implementation replaces its entry through the
// framework's create operation.
#pragma once

#include "core/encryption/EncryptionService.h"
#include "core/framework/IService.h"
#include "core/framework/ITelemetryServiceCallback.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class BasicService : public IService {
public:
    explicit BasicService(std::string name)
        : mName(std::move(name))
    {
    }
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override { }
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }
    const std::string& serviceName() const { return mName; }

private:
    std::string mName;
};

class BasicConversationService : public BasicService, public IConversationService {
public:
    BasicConversationService()
        : BasicService("conversation")
    {
    }
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid& id, const std::string&) override;
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
};

class BasicContactService : public BasicService, public IContactService {
public:
    BasicContactService()
        : BasicService("contact")
    {
    }
    std::shared_ptr<model::Contact> getContact(const teliq::guid&, bool) override { return nullptr; }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
};

class BasicTeamService : public BasicService, public ITeamService {
public:
    BasicTeamService()
        : BasicService("team")
    {
    }
    void addRoomsToTeam(
        const std::shared_ptr<model::Team>&, const std::vector<std::shared_ptr<model::Conversation>>&, bool) override
    {
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
};

class BasicAuxiliaryDeviceService : public BasicService, public IAuxiliaryDeviceService {
public:
    BasicAuxiliaryDeviceService()
        : BasicService("paired devices")
    {
    }
    void createOrUpdateAuxiliaryDevices(const std::vector<transport::AdapterAuxiliaryDevice>&, bool, bool) override { }
};

// Keeps staged records in memory, asks its listeners for a new record's
// defaults, and drops what is sent: there is no upload yet.
class BasicTelemetryService : public BasicService,
                              public ITelemetryService,
                              public StringAssociativeNotificationHelper<ITelemetryServiceCallback> {
public:
    BasicTelemetryService()
        : BasicService("telemetry")
    {
    }
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override;
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category, bool sendNow, bool persistent, bool success, bool userFailed) override;
    void introduceEvent(const std::string& recordName, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category) override;
    void updateInteger(const std::string& recordName, const std::string& recordId, const std::string& key, int value,
        bool flag) override;
    void updateDouble(const std::string& recordName, const std::string& recordId, const std::string& key, double value,
        bool flag) override;
    void updateString(const std::string& recordName, const std::string& recordId, const std::string& key,
        const std::string& value, bool flag) override;
    void updateBoolean(const std::string& recordName, const std::string& recordId, const std::string& key, bool value,
        bool flag) override;
    void markEventSubmittable(const std::string& recordName, const std::string& recordId, bool sendNow, bool success,
        bool userFailed) override;

    // The staged record, or null.
    std::shared_ptr<model::TelemetryEventContext> record(const std::string& recordName, const std::string& recordId);
    // Event types sent or submitted so far, in order.
    std::vector<std::string> sentEventTypes();

private:
    std::shared_ptr<model::TelemetryEventContext> stage(const std::string& recordName, const std::string& recordId);
    std::mutex mMutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<model::TelemetryEventContext>> mRecords;
    std::vector<std::string> mSent;
};

// The key service's client as a service of the framework.
class FrameworkEncryptionService : public encryption::EncryptionService, public IService {
public:
    using encryption::EncryptionService::EncryptionService;
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { encryption::EncryptionService::onLoginComplete(); }
    void initService() override { encryption::EncryptionService::initService(); }
    void deinitService() override { encryption::EncryptionService::deinitService(); }
    bool onExit(std::function<void(bool)> completion) override;
    void onPowerEventHappened(PowerEvent event) override { encryption::EncryptionService::onPowerEventHappened(event); }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override
    {
        encryption::EncryptionService::onNetworkEventHappened(event, args);
    }
    void onApplicationDiagnosticsRequired() override
    {
        encryption::EncryptionService::onApplicationDiagnosticsRequired();
    }
    bool processProtocolUri(const std::string&) override { return false; }
    // Says when the key-service channel is (or is no longer) negotiated.
    void onEphemeralKeyStateChanged(const teliq::Result& result) override;
};
