// What the lower layers need of the core framework, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/runtime/Handle.h"
#include "core/runtime/NetworkEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ITelemetryService;
class ITimerManager;
class IFileUtils;
class IContactService;
class IAuxiliaryDeviceService;
class IConversationService;
class ITeamService;
class ICalendarService;
class INotesService;
class IDataWarehouse;
class IEncryptionService;
class IPresenceService;
class IImageService;
class ICallHistoryService;
class IVoicemailService;
class IIntegrationService;
class ITelephonyService;
namespace network {
class INetworkManager;
}

enum ApplicationEvent : int32_t {
    RefreshTokenExpired = 0,
    ApplicationStartupCompleted = 1,
    ApplicationStartupFailed = 2,
    DiagnosticsRequired = 3,
    FeatureFlagsUpdated = 4,
    DatabaseResetCompleted = 5,
};

// What the local store reports of the user's database to every service.
enum DatabaseInitializationState : int32_t {
    // The stored people have been handed to the contact service.
    ContactsLoadedFromDatabase = 0,
    // The stored rooms are in the conversation service's memory.
    ConversationsLoadedFromDatabase = 1,
};

class ICoreFramework {
public:
    virtual ~ICoreFramework() = default;
    virtual teliq::handle<ITelemetryService> getTelemetryService() = 0;
    // The core's timers; a framework always supplies one.
    virtual std::shared_ptr<ITimerManager> getTimerManager() { return nullptr; }

    // The local store's needs: where its databases live, the user's database
    // key (built at run time, never stored by the store), the file service,
    // and the services it hands stored data to. The defaults stand for a
    // framework that offers none of them.
    virtual std::string getDatabasePath() { return {}; }
    virtual std::shared_ptr<IFileUtils> getFileUtils() { return nullptr; }
    // Empty when the key cannot be read.
    virtual std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) { return {}; }
    // The key and why there is none: a key that cannot be read now (a busy
    // file, a read error) keeps the user's database, while a missing or
    // invalid one means the database cannot be opened any more.
    enum class DatabaseKeyRead { Found, Missing, Unavailable };
    virtual DatabaseKeyRead readEncryptionKeyForDatabase(const std::string& name, std::vector<unsigned char>& key)
    {
        key = getEncryptionKeyForDatabase(name);
        return key.empty() ? DatabaseKeyRead::Missing : DatabaseKeyRead::Found;
    }
    // Makes and keeps a new key for the user; empty on failure.
    virtual std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) { return {}; }
    virtual std::string getInstallationId() { return {}; }
    virtual void onApplicationEventHappened(ApplicationEvent) { }
    // Tells every service, in order, on the caller's thread.
    virtual void notifyDatabaseInitializationState(DatabaseInitializationState) { }
    virtual teliq::handle<IContactService> getContactService() { return {}; }
    virtual teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() { return {}; }
    virtual teliq::handle<IConversationService> getConversationService() { return {}; }
    virtual teliq::handle<ITeamService> getTeamService() { return {}; }
    virtual teliq::handle<ICalendarService> getCalendarService() { return {}; }
    virtual teliq::handle<INotesService> getNotesService() { return {}; }
    // May be empty.
    virtual teliq::handle<IPresenceService> getPresenceService() { return {}; }
    virtual teliq::handle<IImageService> getImageService() { return {}; }
    virtual teliq::handle<ICallHistoryService> getCallHistoryService() { return {}; }
    virtual teliq::handle<IVoicemailService> getVoicemailService() { return {}; }
    virtual teliq::handle<IIntegrationService> getIntegrationService() { return {}; }
    // Empty while there is no telephony service.
    virtual teliq::handle<ITelephonyService> getTelephonyService() { return {}; }
    // The current text of a setting or feature toggle; empty when it has none
    // or the settings are not available. A set callback also gets the value
    // and a status (0 found).
    virtual std::string getValue(const std::string& /*key*/, std::function<void(const std::string&, int)> /*callback*/)
    {
        return {};
    }

    // What the network layer needs of the framework.
    virtual teliq::handle<IDataWarehouse> getDataWarehouse() { return {}; }
    virtual teliq::handle<network::INetworkManager> getNetworkManager() { return {}; }
    virtual teliq::handle<IEncryptionService> getEncryptionService() { return {}; }
    virtual std::string getApplicationVersion() { return {}; }
    // True exactly when the application version is "1.0.0.1".
    virtual bool isDeveloperVersion() { return false; }
    virtual bool IsLoggedIn() { return false; }
    // The e-mail address the user entered at sign-in; empty when none.
    virtual std::string getUserEnteredEmail() { return {}; }
    virtual bool isHalcynConnected() { return false; }
    // True once the main event channel has reported itself lost or restored.
    virtual bool isHalcynInitialStateDetermined() { return false; }
    virtual void forceHalcynConnect() { }
    // Returns at once; the event reaches every service on a task.
    virtual void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) { }
    // Writes the pairs into the settings store; with a toggle type they are
    // also saved on the server. The callback gets 0 on success.
    virtual void setValues(const std::vector<std::pair<std::string, std::string>>&, bool /*shouldSurviveDbRefresh*/,
        SettingType, std::function<void(int)>)
    {
    }
};
