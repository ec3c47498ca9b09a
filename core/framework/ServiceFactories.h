// How the layers above the framework hand it their services. The framework
// creates every service at start-up, but the image, contact, calendar,
// notes, call history, voicemail, integration, presence, search, conversation
// and team services live in higher layers; each of those layers offers a
// factory, and the program (or a test) installs them on the framework before
// init. A kind without a factory gets the least form of the service.
#pragma once

#include "core/runtime/Handle.h"
#include "core/runtime/IService.h"

#include <functional>
#include <memory>

class ICoreFramework;
class IImageService;
class IContactService;
class ICalendarService;
class INotesService;
class ICallHistoryService;
class IVoicemailService;
class IIntegrationService;
class IPresenceService;
class IConversationService;
class ITeamService;
class ISearchService;

// One made service: the interface the framework's getter hands out (weakly)
// and the object the service list owns, which keeps the service alive; the
// two may be one object or a service and the contract it is kept through.
template <typename T> struct CreatedService {
    std::shared_ptr<T> typed;
    std::shared_ptr<IService> service;
};

template <typename T>
using ServiceFactory = std::function<CreatedService<T>(const teliq::handle<ICoreFramework>& coreFramework)>;

struct ServiceFactories {
    ServiceFactory<IImageService> image;
    ServiceFactory<IContactService> contact;
    ServiceFactory<ICalendarService> calendar;
    ServiceFactory<INotesService> notes;
    ServiceFactory<ICallHistoryService> callHistory;
    ServiceFactory<IVoicemailService> voicemail;
    ServiceFactory<IIntegrationService> integration;
    ServiceFactory<IPresenceService> presence;
    ServiceFactory<IConversationService> conversation;
    ServiceFactory<ITeamService> team;
    ServiceFactory<ISearchService> search;
};

// Keeps a service that has the nine operations of the contract without
// having the contract as a base: the service list owns this object, which
// owns the service and hands each broadcast on.
template <typename S> class ServiceContract : public IService {
public:
    explicit ServiceContract(std::shared_ptr<S> service)
        : mService(std::move(service))
    {
    }
    void onDatabaseInitializationComplete(DatabaseInitializationState state) override
    {
        mService->onDatabaseInitializationComplete(state);
    }
    void onLoginComplete() override { mService->onLoginComplete(); }
    void initService() override { mService->initService(); }
    void deinitService() override { mService->deinitService(); }
    bool onExit(std::function<void(bool)> completion) override
    {
        if constexpr (requires(S & s, std::function<void(bool)> f) { s.onExit(f); }) {
            return mService->onExit(std::move(completion));
        } else {
            return mService->onExit([completion] {
                if (completion)
                    completion(true);
            });
        }
    }
    void onPowerEventHappened(PowerEvent event) override { mService->onPowerEventHappened(event); }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override
    {
        mService->onNetworkEventHappened(event, args);
    }
    void onApplicationDiagnosticsRequired() override { mService->onApplicationDiagnosticsRequired(); }
    bool processProtocolUri(const std::string& uri) override { return mService->processProtocolUri(uri); }
    const std::shared_ptr<S>& service() const { return mService; }

private:
    std::shared_ptr<S> mService;
};
