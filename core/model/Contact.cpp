#include "core/model/Contact.h"
#include "core/model/IContactService.h"

#include "core/model/ExtraContactInfo.h"

namespace model {

std::string Contact::getDisplayName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_displayName;
}

void Contact::setDisplayName(std::string name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_displayName = std::move(name);
}

std::string Contact::getEmail() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_email;
}

void Contact::setEmail(std::string email)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_email = std::move(email);
}

teliq::guid Contact::getOrgId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_orgId;
}

void Contact::setOrgId(const teliq::guid& orgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_orgId = orgId;
}

Contact::ContactType Contact::getType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

void Contact::setType(ContactType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

void Contact::readSearchFields(std::string& name, std::string& email, ContactType& type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    name.assign(m_displayName);
    email.assign(m_email);
    type = m_type;
}

std::string Contact::getSecondaryDisplayName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_secondaryDisplayName;
}

void Contact::setSecondaryDisplayName(std::string name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secondaryDisplayName = std::move(name);
}

std::string Contact::getDomain() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_domain;
}

void Contact::setDomain(std::string domain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_domain = std::move(domain);
}

void Contact::createOrUpdateExtraContactInfo(const transport::AdapterParticipant& p)
{
    setExtraContactInfo(
        std::make_shared<ExtraContactInfo>(p.sipMeetingUri, p.callStateUrl, p.numericCode, p.uri, p.meetingNumber,
            p.meetingLink, p.globalCallInNumbersUrl, p.callInTollFreeNumber, p.callInTollNumber, p.meetingName));
}

std::vector<std::weak_ptr<Conversation>> Contact::getConversations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversations;
}

void Contact::addConversation(const std::shared_ptr<Conversation>& conversation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rooms of an earlier load that are gone leave no trace; pruned only when
    // the list would grow, so appends stay cheap.
    if (m_conversations.size() == m_conversations.capacity())
        std::erase_if(m_conversations, [](const std::weak_ptr<Conversation>& room) { return room.expired(); });
    m_conversations.push_back(conversation);
}

void Contact::removeConversation(const std::shared_ptr<Conversation>& conversation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_conversations, [&conversation](const std::weak_ptr<Conversation>& room) {
        const auto held = room.lock();
        return !held || held == conversation;
    });
}

std::string toString(Contact::ContactType type)
{
    switch (type) {
    case Contact::USER:
        return "User";
    case Contact::ORRANDEL_DEVICE:
        return "OrrandelDevice";
    case Contact::ROBOT:
        return "Robot";
    case Contact::BOT:
        return "Bot";
    case Contact::PROVIDER:
        return "Provider";
    case Contact::MEETING_BRIDGE:
        return "MeetingBridge";
    case Contact::UNKNOWN:
        break;
    }
    return "Unknown";
}

} // namespace model

teliq::guid IContactService::getSelfContactId()
{
    const auto self = getSelfContact();
    return self ? self->getId() : teliq::guid();
}
