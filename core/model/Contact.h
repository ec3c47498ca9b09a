// A person or device known to the user. The texts, the organisation and the
// kind are guarded by the contact's own mutex; the flags and the expiry are
// atomic.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/Message.h"
#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace model {

class Conversation;
struct ExtraContactInfo;

class Contact : public IMessageObject {
public:
    enum ContactType : int32_t {
        USER = 0,
        ORRANDEL_DEVICE = 1,
        ROBOT = 2,
        BOT = 3,
        PROVIDER = 4,
        MEETING_BRIDGE = 5,
        UNKNOWN = 6,
    };

    Contact() = default;
    explicit Contact(const teliq::guid& id)
        : m_id(id)
    {
    }

    const teliq::guid& getId() const { return m_id; }

    std::string getDisplayName() const;
    void setDisplayName(std::string name);
    std::string getEmail() const;
    void setEmail(std::string email);
    teliq::guid getOrgId() const;
    void setOrgId(const teliq::guid& orgId);
    ContactType getType() const;
    void setType(ContactType type);

    // The personal meeting room; null when the contact has none. Replaced whole.
    std::shared_ptr<ExtraContactInfo> getExtraContactInfo() const { return m_extraInfo.load(); }
    void setExtraContactInfo(std::shared_ptr<ExtraContactInfo> info) { m_extraInfo.store(std::move(info)); }
    // The rooms the person takes part in. Held weakly: a room holds its
    // participants and they hold their contacts.
    std::vector<std::weak_ptr<Conversation>> getConversations() const;
    void addConversation(const std::shared_ptr<Conversation>& conversation);
    // Drops that room (and rooms that are gone) from the list.
    void removeConversation(const std::shared_ptr<Conversation>& conversation);

    // Name, e-mail and kind read together under one lock, into the caller's
    // buffers (searches reuse them from contact to contact).
    void readSearchFields(std::string& name, std::string& email, ContactType& type) const;
    std::string getSecondaryDisplayName() const;
    void setSecondaryDisplayName(std::string name);
    // The e-mail domain (or, for an external contact without e-mail, the SIP domain).
    std::string getDomain() const;
    void setDomain(std::string domain);
    // Replaces the personal meeting room with the record's ten texts.
    void createOrUpdateExtraContactInfo(const transport::AdapterParticipant& participant);

    std::atomic<bool> isExternal{false};
    // The directory itself marked the user external; never cleared.
    std::atomic<bool> isDirectoryExternal{false};
    // The directory answered that the user does not exist; kept once set.
    std::atomic<bool> isNotFound{false};
    std::atomic<bool> isAccountDisabled{false};
    std::atomic<bool> isEncrypted{false};
    std::atomic<bool> isTestUser{false};
    // Made locally and not yet filled from a participant record.
    std::atomic<bool> isPlaceholder{true};
    // An expired contact is looked up only while this is set.
    std::atomic<bool> isStale{false};
    // Milliseconds since 1970; 0 for none.
    std::atomic<int64_t> expiryTime{0};
    // When the personal meeting room was last read; 0 for never.
    std::atomic<int64_t> lastExtraInfoRefresh{0};

private:
    const teliq::guid m_id;
    mutable std::mutex m_mutex;
    std::string m_displayName;
    std::string m_email;
    std::string m_secondaryDisplayName;
    std::string m_domain;
    teliq::guid m_orgId;
    ContactType m_type = USER;
    std::vector<std::weak_ptr<Conversation>> m_conversations;
    std::atomic<std::shared_ptr<ExtraContactInfo>> m_extraInfo;
};

// "User", "OrrandelDevice", "Robot", "Bot", "Provider", "MeetingBridge"; "Unknown" otherwise.
std::string toString(Contact::ContactType type);

} // namespace model
