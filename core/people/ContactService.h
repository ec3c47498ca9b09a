// The core's directory of people: one shared contact per user id, kept in
// memory and written through to the local store. Unknown ids give a
// placeholder at once; batched lookups at the people directory fill it later
// in the same object. Also the self user, extra contact details, the
// personal meeting room and the local searches.
//
// Lock order: mMutex, then the contact model's lock, then a contact's own
// mutex. Listeners are called with no lock of the service held.
#pragma once

#include "core/model/Contact.h"
#include "core/model/IContactService.h"
#include "core/people/ContactModel.h"
#include "core/people/IContactAdapter.h"
#include "core/people/IContactServiceCallback.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/TimerManager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace model {
class Conversation;
class Participant;
} // namespace model

class ContactService : public IContactService,
                       public NotificationHelper<IContactServiceCallback>,
                       public std::enable_shared_from_this<ContactService> {
public:
    static constexpr int64_t PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 259200000;
    static constexpr int64_t SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 10800000;
    static constexpr int64_t TWENTY_FOUR_HOURS_IN_MILLISECONDS = 86400000;
    static constexpr size_t kLookupBatchSize = 50;
    static constexpr int kMaxParallelLookups = 3;
    static constexpr uint64_t kLookupDelayMs = 10;
    // The e-mail suffix of the service's test accounts.
    static const std::string testUserEmailDomain;
    // The meetings site whose "host/meet/name" addresses are claimed as "name@host".
    static const std::string meetingsDomain;

    using SearchCallback = model::ContactModel::SearchCallback;
    using CodeCallback = std::function<void(int)>;
    using NameCallback = std::function<void(transport::NameChangeStatus, const network::NetworkResponse&)>;
    using SelfCallback = std::function<void(const std::shared_ptr<model::Contact>&, int)>;

    explicit ContactService(teliq::handle<ICoreFramework> coreFramework);
    ~ContactService() override;

    // Life cycle, driven by the core framework.
    void onDatabaseInitializationComplete(DatabaseInitializationState state);
    void onLoginComplete();
    void initService();
    void deinitService() { }
    // True: the framework need not wait for this service.
    bool onExit(const std::function<void()>&) { return true; }
    void onPowerEventHappened(PowerEvent) { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) { }
    void onApplicationDiagnosticsRequired() { }
    bool processProtocolUri(const std::string&) { return false; }

    // Never null; an unknown id gives a placeholder that a lookup fills later.
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool notify) override;
    std::shared_ptr<model::Contact> getSelfContact() override;
    teliq::guid getSelfContactId() override;
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& records, bool fromServer) override;
    void persistContact(const std::shared_ptr<model::Contact>& contact) override;
    void addRecentContacts(const std::vector<std::pair<std::shared_ptr<model::Contact>, int64_t>>& pairs);

    // Searches run on the caller's thread and call back before returning.
    void searchLocalContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
        bool includeRobots, bool includeSelf, const SearchCallback& callback) override;
    void searchLocalContactsInConversation(const std::string& conversationId, const std::string& text, uint32_t limit,
        bool includeNotFound, bool includeSelf, const SearchCallback& callback) override;
    void searchLocalContactsInConversation(const std::vector<std::string>& conversationIds, const std::string& text,
        uint32_t limit, bool includeNotFound, bool includeSelf, const SearchCallback& callback) override;
    void searchInAllContacts(
        const std::string& text, const std::function<void(const std::vector<ContactSearchResult>&)>& callback);
    void searchLocalRobots(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
        const SearchCallback& callback) override;

    void setSelfUserName(const std::string& name, NameCallback callback);
    // The callback may be empty.
    void syncAllSelfContactAttributes(SelfCallback callback);
    void getUserExtraContactInfo(const std::shared_ptr<model::Contact>& contact, CodeCallback callback);
    // The address is rewritten in place from "host/meet/name" to "name@host".
    void claimPersonalMeetingRoom(
        const teliq::guid& userId, std::string& roomAddress, const std::string& hostPin, CodeCallback callback);
    bool isMavrelLinkAvailable();

    std::shared_ptr<transport::IContactAdapter> getContactAdapter();
    std::shared_ptr<model::ContactModel> getContactModel() const { return mContactModel; }
    // Replaces the adapter made by initService (tests of the service's own logic).
    void setContactAdapter(std::shared_ptr<transport::IContactAdapter> adapter);

    // Writes the network front's self id into the model and tells the listeners.
    void notifySelfUserAvailable();

private:
    std::shared_ptr<model::Contact> fetchOrCreateContactFromMemory(const teliq::guid& id) const;
    std::shared_ptr<model::Contact> updateDomain(const std::shared_ptr<model::Contact>& contact, bool isExternal,
        const std::string& sipAddress, const std::string& email, const teliq::guid& orgId);
    std::shared_ptr<model::Contact> updateIsExternalAndDomain(const std::shared_ptr<model::Contact>& contact,
        const std::string& sipAddress, const std::string& email, const teliq::guid& orgId);
    teliq::guid buildContactsInfoTelemetry(const std::vector<std::shared_ptr<model::Contact>>& contacts);
    void attemptToSendInfoTelemetry();
    std::vector<std::shared_ptr<model::Participant>> getParticipants(std::shared_ptr<model::Conversation> room);
    std::vector<std::shared_ptr<model::Contact>> contactsOfRoom(const std::string& conversationId);

    // Lookup queue.
    void getContactFromMirolt(const teliq::guid& id, bool notify);
    bool updateNotifyFlag(const teliq::guid& id, bool notify);
    void miroltLookup();
    void onLookupComplete(const std::vector<teliq::guid>& batch, const std::string& eventId,
        const teliq::Result& result, const std::vector<transport::AdapterParticipant>& participants,
        const std::vector<teliq::guid>& notFound);
    static std::string contactIdsToString(std::vector<teliq::guid> ids);
    void fireContactsChanged(const std::vector<teliq::guid>& ids);
    void fireSelfUserAvailable(const teliq::guid& id);

    std::shared_ptr<transport::IContactAdapter> mContactAdapter;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    std::shared_ptr<model::ContactModel> mContactModel;
    mutable std::mutex mMutex;
    std::map<teliq::guid, std::vector<CodeCallback>> mPendingExtraInfoCallbacks;
    int mNumParallelRequestsInProgress = 0;
    std::unique_ptr<teliq::TimerImpl> mLookupTimer;
    bool mInfoTelemetrySent = false;
    teliq::guid mContactsInfoEventId;
    std::map<teliq::guid, bool> mPendingLookups;
    std::deque<teliq::guid> mLookupQueue;
};
