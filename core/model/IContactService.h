// What the lower layers call on the people service, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/ContactSearchResult.h"
#include "core/model/SearchResult.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace model {
class Contact;
}

class IContactService {
public:
    virtual ~IContactService() = default;

    // The contact of that id from memory; an empty one is made there (and
    // looked up at the server) when it is missing.
    virtual std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool notify) = 0;
    // The signed-in user's contact, or null.
    virtual std::shared_ptr<model::Contact> getSelfContact() = 0;
    // The signed-in user's id; null while the self contact is unknown.
    virtual teliq::guid getSelfContactId();
    // Creates or updates one contact per record; with persist false they are
    // not written back to the local store.
    virtual std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& participants, bool persist)
        = 0;
    // Writes one contact to memory and the local store.
    virtual void persistContact(const std::shared_ptr<model::Contact>&) { }
    // The contacts in memory whose display name matches the query by word
    // prefix; calls back once, before returning.
    virtual void searchInAllContacts(
        const std::string& /*text*/, const std::function<void(const std::vector<ContactSearchResult>&)>& callback)
    {
        if (callback)
            callback({});
    }
    // Partners of one-to-one rooms, each with the time of the room's newest message (ms).
    virtual void addRecentContacts(const std::vector<std::pair<std::shared_ptr<model::Contact>, int64_t>>& /*entries*/)
    {
    }

    // Local searches; each reports the hits, where the next page starts and
    // whether the source is done. The defaults stand for a service that holds
    // nobody. The first option keeps people the directory did not find, the
    // others let robots and bots, and the signed-in user, in.
    using LocalSearchCallback = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;
    virtual void searchLocalContacts(const std::string& /*text*/, int64_t /*startFrom*/, uint32_t /*limit*/,
        bool /*includeNotFound*/, bool /*includeRobots*/, bool /*includeSelf*/, const LocalSearchCallback& callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // Among the members of one room, or of several.
    virtual void searchLocalContactsInConversation(const std::string& /*conversationId*/, const std::string& /*text*/,
        uint32_t /*limit*/, bool /*includeNotFound*/, bool /*includeSelf*/, const LocalSearchCallback& callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    virtual void searchLocalContactsInConversation(const std::vector<std::string>& /*conversationIds*/,
        const std::string& /*text*/, uint32_t /*limit*/, bool /*includeNotFound*/, bool /*includeSelf*/,
        const LocalSearchCallback& callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    virtual void searchLocalRobots(const std::string& /*text*/, int64_t /*startFrom*/, uint32_t /*limit*/,
        bool /*includeNotFound*/, const LocalSearchCallback& callback)
    {
        if (callback)
            callback({}, 0, true);
    }
};
