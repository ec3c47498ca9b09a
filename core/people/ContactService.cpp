#include "core/people/ContactService.h"

#include "core/model/ContactUtils.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/people/ContactAdapter.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <set>

const std::string ContactService::testUserEmailDomain = ".teliq-test.invalid";
const std::string ContactService::meetingsDomain = "meet.localcloud.invalid";

namespace {

int64_t jitter(int64_t expiry)
{
    return teliq::overrideable::g_randFunc(1, static_cast<int32_t>(expiry / 4), true);
}

int64_t expiryFromNow(int64_t now, int64_t expiry)
{
    return now + expiry + jitter(expiry);
}

std::string domainOf(const std::string& address)
{
    const auto at = address.find('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

ContactService::ContactService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

ContactService::~ContactService() = default;

void ContactService::initService()
{
    auto core = mCoreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    auto adapter = std::make_shared<transport::ContactAdapter>(mNetworkManager);
    adapter->init();
    mContactAdapter = adapter;
    mContactModel = std::make_shared<model::ContactModel>(core->getDataWarehouse());
}

void ContactService::setContactAdapter(std::shared_ptr<transport::IContactAdapter> adapter)
{
    std::lock_guard lock(mMutex);
    mContactAdapter = std::move(adapter);
}

std::shared_ptr<transport::IContactAdapter> ContactService::getContactAdapter()
{
    std::lock_guard lock(mMutex);
    return mContactAdapter;
}

void ContactService::onDatabaseInitializationComplete(DatabaseInitializationState state)
{
    if (state != ContactsLoadedFromDatabase)
        return;
    TELIQ_LOG(Debug, "All contacts loaded from the DB. Notify SELF is available");
    notifySelfUserAvailable();
}

void ContactService::onLoginComplete()
{
    miroltLookup();
    notifySelfUserAvailable();
    std::weak_ptr<ContactService> weak = weak_from_this();
    syncAllSelfContactAttributes([weak](const std::shared_ptr<model::Contact>&, int status) {
        auto self = weak.lock();
        if (!self || status != 0)
            return;
        TELIQ_LOG(Debug, "Firing notifiction that self details are available");
        self->fireSelfUserAvailable(self->mContactModel->getSelfContactId());
    });
    attemptToSendInfoTelemetry();
}

void ContactService::notifySelfUserAvailable()
{
    const auto selfId = mNetworkManager.get_shared()->getSelfUserId();
    mContactModel->setSelfContactId(selfId);
    TELIQ_LOG(Debug, "Firing notifiction that self details are available: self uuid:" + selfId.toTeliqString());
    fireSelfUserAvailable(selfId);
}

void ContactService::fireSelfUserAvailable(const teliq::guid& id)
{
    fireNotification(
        [id](const std::shared_ptr<IContactServiceCallback>& listener) { listener->onSelfUserAvailable(id); });
}

void ContactService::fireContactsChanged(const std::vector<teliq::guid>& ids)
{
    fireNotification(
        [&ids](const std::shared_ptr<IContactServiceCallback>& listener) { listener->onContactsChanged(ids); });
}

teliq::guid ContactService::getSelfContactId()
{
    return mNetworkManager.get_shared()->getSelfUserId();
}

std::shared_ptr<model::Contact> ContactService::getSelfContact()
{
    return fetchOrCreateContactFromMemory(getSelfContactId());
}

std::shared_ptr<model::Contact> ContactService::fetchOrCreateContactFromMemory(const teliq::guid& id) const
{
    std::lock_guard lock(mMutex);
    if (auto known = mContactModel->fetchContactFromMemory(id))
        return known;
    auto contact = std::make_shared<model::Contact>(id);
    mContactModel->storeContactsInMemory({contact});
    contact->expiryTime = 0;
    contact->isStale = true;
    return contact;
}

std::shared_ptr<model::Contact> ContactService::getContact(const teliq::guid& id, bool notify)
{
    const int64_t now = TimeUtils::getNowUTC();
    auto contact = fetchOrCreateContactFromMemory(id);
    const bool expired = now > contact->expiryTime.load();
    if (expired && contact->isStale.load())
        getContactFromMirolt(id, notify);
    else
        updateNotifyFlag(id, notify);
    if (expired && !contact->isStale.load()) {
        contact->isStale = true;
        contact->expiryTime = expiryFromNow(now, SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS);
    }
    return contact;
}

std::vector<std::shared_ptr<model::Contact>> ContactService::createOrUpdateContacts(
    const std::vector<transport::AdapterParticipant>& records, bool fromServer)
{
    std::vector<std::shared_ptr<model::Contact>> result;
    result.reserve(records.size());
    std::vector<std::shared_ptr<model::Contact>> toStore;
    const teliq::guid selfId = records.empty() ? teliq::guid() : getSelfContactId();

    for (const auto& record : records) {
        auto contact = mContactModel->fetchContactFromMemory(record.id);
        bool stored = false;
        if (!contact) {
            auto self = getSelfContact();
            const auto selfOrg = self->getOrgId();
            const auto selfEmail = self->getEmail();
            auto made = std::make_shared<model::Contact>(record.id);
            made->setDisplayName(record.displayName);
            made->setSecondaryDisplayName(record.secondaryDisplayString);
            made->setEmail(record.email);
            made->setOrgId(record.orgId);
            made->isExternal
                = teliq::ContactUtils::isExternalDomainContact(selfOrg, record.orgId, selfEmail, record.email);
            made->isNotFound = record.isNotFound;
            made->setType(teliq::ContactUtils::mapAdapterToContactType(record));
            made->expiryTime = record.expires;
            if (!record.sipMeetingUri.empty())
                made->createOrUpdateExtraContactInfo(record);
            made->isTestUser = endsWith(record.email, testUserEmailDomain);
            made->isEncrypted = record.isEncrypted;
            updateIsExternalAndDomain(made, record.sipUrl, record.email, record.orgId);
            if (record.isExternal && fromServer) {
                made->isExternal = true;
                made->isDirectoryExternal = true;
            }
            // Another thread may have made this id meanwhile: one object per id.
            std::lock_guard lock(mMutex);
            contact = mContactModel->fetchContactFromMemory(record.id);
            if (!contact) {
                mContactModel->storeContactsInMemory({made});
                contact = made;
                toStore.push_back(made);
                stored = true;
            }
        }
        if (!stored) {
            if (!fromServer && record.id != selfId) {
                contact->isPlaceholder = false;
                result.push_back(contact);
                continue;
            }
            TELIQ_ASSERT(contact->getId() == record.id);
            const bool notFound = record.isNotFound || contact->isNotFound.load();
            contact->isNotFound = notFound;
            if (!notFound) {
                mContactModel->setDisplayNameForContact(contact, record.displayName);
                contact->setEmail(record.email);
                contact->setOrgId(record.orgId);
                if (record.isExternal) {
                    contact->isExternal = true;
                    contact->isDirectoryExternal = true;
                    updateDomain(contact, true, record.sipUrl, record.email, record.orgId);
                } else {
                    updateIsExternalAndDomain(contact, record.sipUrl, record.email, record.orgId);
                }
                const auto kind = teliq::ContactUtils::mapAdapterToContactType(record);
                if (kind != model::Contact::USER && kind != contact->getType())
                    contact->setType(kind);
                contact->isEncrypted = record.isEncrypted;
            }
            toStore.push_back(contact);
        }
        if (fromServer) {
            contact->expiryTime = expiryFromNow(TimeUtils::getNowUTC(), PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS);
            contact->isStale = false;
        }
        contact->isPlaceholder = false;
        result.push_back(contact);
    }

    if (!toStore.empty()) {
        if (fromServer) {
            mContactModel->storeContacts(toStore);
        } else {
            mContactModel->storeContactsInMemory(toStore);
            const auto eventId = buildContactsInfoTelemetry(toStore);
            {
                std::lock_guard lock(mMutex);
                mContactsInfoEventId = eventId;
            }
            attemptToSendInfoTelemetry();
        }
    }
    return result;
}

teliq::guid ContactService::buildContactsInfoTelemetry(const std::vector<std::shared_ptr<model::Contact>>& contacts)
{
    auto telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
    if (contacts.size() < 2)
        return {};
    TELIQ_LOG(Debug, "Building telemetry for " + std::to_string(contacts.size()) + " contacts");
    int unknown = 0, deleted = 0, external = 0, users = 0, bots = 0, robots = 0, devices = 0, providers = 0,
        consumers = 0;
    for (const auto& contact : contacts) {
        unknown += contact->getDisplayName().empty();
        deleted += contact->isNotFound.load();
        external += contact->isExternal.load();
        consumers += contact->getOrgId().isNull();
        switch (contact->getType()) {
        case model::Contact::BOT:
            ++bots;
            break;
        case model::Contact::ROBOT:
            ++robots;
            break;
        case model::Contact::ORRANDEL_DEVICE:
            ++devices;
            break;
        case model::Contact::PROVIDER:
            ++providers;
            break;
        default:
            ++users;
        }
    }
    auto node = telemetry->createEmptyNode();
    node->attachInteger("numContacts", static_cast<int>(contacts.size()));
    node->attachInteger("numUnknownContacts", unknown);
    node->attachInteger("numDeletedContacts", deleted);
    node->attachInteger("numExternalContacts", external);
    node->attachInteger("numUserContacts", users);
    node->attachInteger("numBotContacts", bots);
    node->attachInteger("numRobotContacts", robots);
    node->attachInteger("numOrrandelContacts", devices);
    node->attachInteger("numProviderContacts", providers);
    node->attachInteger("numConsumerContacts", consumers);
    const auto id = teliq::guid::generateGuid();
    telemetry->introduceEvent("contacts_info", id.toTeliqString(), node, "contacts_info", model::OPERATIONAL);
    return id;
}

void ContactService::attemptToSendInfoTelemetry()
{
    auto core = mCoreFramework.get_shared();
    teliq::guid eventId;
    {
        std::lock_guard lock(mMutex);
        if (!core->IsLoggedIn() || mInfoTelemetrySent || mContactsInfoEventId.isNull())
            return;
        mInfoTelemetrySent = true;
        eventId = mContactsInfoEventId;
    }
    core->getTelemetryService().get_shared()->markEventSubmittable(
        "contacts_info", eventId.toTeliqString(), false, false, false);
}

void ContactService::persistContact(const std::shared_ptr<model::Contact>& contact)
{
    mContactModel->storeContacts({contact});
}

void ContactService::addRecentContacts(const std::vector<std::pair<std::shared_ptr<model::Contact>, int64_t>>& pairs)
{
    if (!pairs.empty())
        mContactModel->addRecentContacts(pairs);
}

std::shared_ptr<model::Contact> ContactService::updateDomain(const std::shared_ptr<model::Contact>& contact,
    bool isExternal, const std::string& sipAddress, const std::string& email, const teliq::guid&)
{
    std::string domain;
    if (isExternal && email.empty() && !sipAddress.empty())
        domain = domainOf(sipAddress);
    else if (!email.empty())
        domain = domainOf(email);
    contact->setDomain(std::move(domain));
    return contact;
}

std::shared_ptr<model::Contact> ContactService::updateIsExternalAndDomain(
    const std::shared_ptr<model::Contact>& contact, const std::string& sipAddress, const std::string& email,
    const teliq::guid& orgId)
{
    auto self = getSelfContact();
    const bool external
        = teliq::ContactUtils::isExternalDomainContact(self->getOrgId(), orgId, self->getEmail(), email);
    updateDomain(contact, external, sipAddress, email, orgId);
    contact->isExternal = external;
    return contact;
}
