// The contact service's searches, the self user, extra contact details and
// the personal meeting room.
#include "core/people/ContactService.h"

#include "core/model/Conversation.h"
#include "core/model/ExtraContactInfo.h"
#include "core/model/IConversationService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <set>

void ContactService::searchLocalContacts(const std::string& text, int64_t startFrom, uint32_t limit,
    bool includeNotFound, bool includeRobots, bool includeSelf, const SearchCallback& callback)
{
    mContactModel->searchContacts(text, startFrom, limit, includeNotFound, includeRobots, includeSelf, callback);
}

void ContactService::searchLocalRobots(
    const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound, const SearchCallback& callback)
{
    mContactModel->searchRobotContacts(text, startFrom, limit, includeNotFound, callback);
}

void ContactService::searchInAllContacts(
    const std::string& text, const std::function<void(const std::vector<ContactSearchResult>&)>& callback)
{
    mContactModel->searchAllContacts(text, callback);
}

std::vector<std::shared_ptr<model::Participant>> ContactService::getParticipants(
    std::shared_ptr<model::Conversation> room)
{
    if (!room) {
        TELIQ_ASSERT(room);
        return {};
    }
    std::shared_ptr<model::Conversation> general;
    if (auto team = room->getTeam()) {
        auto conversations = mCoreFramework.get_shared()->getConversationService().get_shared();
        general = conversations->getConversation(team->getGeneralConversationId());
    }
    auto own = room->getParticipants();
    if (!general || general == room)
        return own;
    auto result = general->getParticipants();
    std::set<teliq::guid> listed;
    for (const auto& p : result) {
        TELIQ_ASSERT(p);
        if (p && p->contact)
            listed.insert(p->contact->getId());
    }
    for (const auto& p : own) {
        if (p && p->contact && !listed.count(p->contact->getId()))
            result.push_back(p);
    }
    return result;
}

std::vector<std::shared_ptr<model::Contact>> ContactService::contactsOfRoom(const std::string& conversationId)
{
    auto conversations = mCoreFramework.get_shared()->getConversationService().get_shared();
    auto room = conversations->getConversation(teliq::guid(conversationId));
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (const auto& p : getParticipants(room)) {
        if (p && p->contact)
            contacts.push_back(p->contact);
    }
    return contacts;
}

void ContactService::searchLocalContactsInConversation(const std::string& conversationId, const std::string& text,
    uint32_t limit, bool includeNotFound, bool includeSelf, const SearchCallback& callback)
{
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (auto& contact : contactsOfRoom(conversationId)) {
        if (!contact->isNotFound.load())
            contacts.push_back(std::move(contact));
    }
    // A room without people is answered with no hits: every caller hears back once.
    mContactModel->searchContacts(contacts, text, limit, includeNotFound, true, includeSelf, callback);
}

void ContactService::searchLocalContactsInConversation(const std::vector<std::string>& conversationIds,
    const std::string& text, uint32_t limit, bool includeNotFound, bool includeSelf, const SearchCallback& callback)
{
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (const auto& id : conversationIds) {
        for (auto& contact : contactsOfRoom(id)) {
            if (includeNotFound || !contact->isNotFound.load())
                contacts.push_back(std::move(contact));
        }
    }
    mContactModel->searchContacts(contacts, text, limit, includeNotFound, true, includeSelf, callback);
}

void ContactService::setSelfUserName(const std::string& name, NameCallback callback)
{
    std::weak_ptr<ContactService> weak = weak_from_this();
    getContactAdapter()->setSelfUserName(
        name, [weak, name, callback](transport::NameChangeStatus status, const network::NetworkResponse& response) {
            auto self = weak.lock();
            if (!self)
                return;
            if (status == transport::Success) {
                auto contact = self->getSelfContact();
                self->mContactModel->setDisplayNameForContact(contact, name);
                self->mContactModel->storeContacts({contact});
                self->fireSelfUserAvailable(self->mContactModel->getSelfContactId());
            }
            callback(status, response);
        });
}

void ContactService::syncAllSelfContactAttributes(SelfCallback callback)
{
    TELIQ_LOG(Debug, "About to get all SELF details from Vessik (and PRM details if they exist)");
    std::weak_ptr<ContactService> weak = weak_from_this();
    getContactAdapter()->getSelfUser([weak, callback](int code, const transport::AdapterParticipant& record) {
        auto self = weak.lock();
        if (!self)
            return;
        if (code != 0) {
            TELIQ_LOG(Error,
                "getSelfContactAttributesFromServer: Failed to fetch selfContact attributes from the server. errorCode:"
                    + std::to_string(code));
            if (callback)
                callback(nullptr, code);
            return;
        }
        TELIQ_LOG(Debug, "Successfully got SELF details for uuid:" + record.id.toTeliqString());
        auto contacts = self->createOrUpdateContacts({record}, true);
        std::shared_ptr<model::Contact> contact;
        if (!contacts.empty()) {
            contact = contacts.front();
            contact->createOrUpdateExtraContactInfo(record);
            self->mContactModel->storeContacts({contact});
        }
        if (callback)
            callback(contact, 0);
    });
}

void ContactService::getUserExtraContactInfo(const std::shared_ptr<model::Contact>& contact, CodeCallback callback)
{
    if (!contact) {
        TELIQ_ASSERT(false);
        callback(1000);
        return;
    }
    const int64_t now = TimeUtils::getNowUTC();
    const int64_t last = contact->lastExtraInfoRefresh.load();
    const int64_t elapsed = now - last;
    TELIQ_ASSERT(elapsed >= 0);
    int64_t minutes = 0;
    const auto setting = mCoreFramework.get_shared()->getValue("desktop-meetinginfo-cache-timeout-minutes", nullptr);
    StringUtils::toMsTime(setting, minutes);
    if (minutes < 1) {
        // A leading number followed by other characters still counts.
        minutes = 0;
        size_t digits = 0;
        while (digits < setting.size() && setting[digits] >= '0' && setting[digits] <= '9' && digits < 12)
            ++digits;
        if (digits > 0)
            minutes = std::stoll(setting.substr(0, digits));
    }
    const int64_t timeout = minutes >= 1 ? minutes * 60000 : TWENTY_FOUR_HOURS_IN_MILLISECONDS;
    if (elapsed < timeout && last != 0) {
        callback(0);
        return;
    }
    const teliq::guid id = contact->getId();
    bool running = false;
    {
        std::lock_guard lock(mMutex);
        auto& waiting = mPendingExtraInfoCallbacks[id];
        running = !waiting.empty();
        waiting.push_back(std::move(callback));
    }
    if (running)
        return;
    std::weak_ptr<ContactService> weak = weak_from_this();
    getContactAdapter()->getUserExtraInfo(id, transport::AdapterParticipant(),
        [weak, contact, id](int code, const transport::AdapterParticipant& record) {
            auto self = weak.lock();
            if (!self)
                return;
            if (code != 0) {
                TELIQ_LOG(Debug, "Failed to fetch user extra Info (it may be because the user does not have a PMR)");
            } else {
                contact->createOrUpdateExtraContactInfo(record);
                self->mContactModel->storeContacts({contact});
                contact->lastExtraInfoRefresh = TimeUtils::getNowUTC();
            }
            std::vector<CodeCallback> waiting;
            {
                std::lock_guard lock(self->mMutex);
                auto found = self->mPendingExtraInfoCallbacks.find(id);
                if (found != self->mPendingExtraInfoCallbacks.end()) {
                    waiting = std::move(found->second);
                    self->mPendingExtraInfoCallbacks.erase(found);
                }
            }
            for (const auto& waiter : waiting)
                waiter(code);
        });
}

void ContactService::claimPersonalMeetingRoom(
    const teliq::guid& userId, std::string& roomAddress, const std::string& hostPin, CodeCallback callback)
{
    if (roomAddress.find(meetingsDomain) != std::string::npos) {
        const auto parts = StringUtils::split(roomAddress, '/');
        if (parts.size() == 3 && (parts[0] == "meet" || parts[1] == "meet" || parts[2] == "meet"))
            roomAddress = parts[2] + "@" + parts[0];
    }
    std::weak_ptr<ContactService> weak = weak_from_this();
    getContactAdapter()->claimPersonalMeetingRoom(
        userId, roomAddress, hostPin, [weak, callback](int code, const transport::AdapterParticipant& record) {
            auto self = weak.lock();
            if (!self)
                return;
            if (code != 0) {
                TELIQ_LOG(Error, "ContactService::claimPersonalMeetingRoom: Failed to claim Personal Meeting Room");
                callback(code);
                return;
            }
            self->getSelfContact()->createOrUpdateExtraContactInfo(record);
            callback(0);
        });
}

bool ContactService::isMavrelLinkAvailable()
{
    const auto info = getSelfContact()->getExtraContactInfo();
    return info && !info->meetingLink.empty();
}
