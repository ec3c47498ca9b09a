// The contact service's in-memory contacts: one shared contact per id, in
// the order they became known, written through to the local store on
// request, and searched by word prefix.
#pragma once

#include "core/model/Contact.h"
#include "core/model/ContactSearchResult.h"
#include "core/model/SearchResult.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"
#include "core/runtime/StringUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class IDataWarehouse;

namespace model {

class ContactModel {
public:
    // 0 every kind; 1 robots and bots only; 2 everything but robots and bots.
    enum AllowedContactMatchType : int32_t {
        AnyContact = 0,
        RobotsOnly = 1,
        NoRobots = 2,
    };
    using SearchCallback = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;

    explicit ContactModel(teliq::handle<IDataWarehouse> store);

    teliq::guid getSelfContactId() const;
    void setSelfContactId(const teliq::guid& id);

    std::shared_ptr<Contact> fetchContactFromMemory(const teliq::guid& id) const;
    void storeContactsInMemory(const std::vector<std::shared_ptr<Contact>>& contacts);
    // Memory, then the local store.
    void storeContacts(const std::vector<std::shared_ptr<Contact>>& contacts);
    void setDisplayNameForContact(const std::shared_ptr<Contact>& contact, const std::string& name);
    void addRecentContacts(const std::vector<std::pair<std::shared_ptr<Contact>, int64_t>>& recent);
    std::vector<std::pair<std::shared_ptr<Contact>, int64_t>> getRecentContacts() const;
    size_t size() const;

    // The callback runs once, on the caller's thread, after the lock is released.
    void searchContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
        bool includeRobots, bool includeSelf, const SearchCallback& callback) const;
    void searchContacts(const std::vector<std::shared_ptr<Contact>>& contacts, const std::string& text, uint32_t limit,
        bool includeNotFound, bool includeRobots, bool includeSelf, const SearchCallback& callback) const;
    void searchRobotContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
        const SearchCallback& callback) const;
    void searchAllContacts(
        const std::string& text, const std::function<void(const std::vector<ContactSearchResult>&)>& callback) const;

private:
    void storeInMemoryLocked(const std::vector<std::shared_ptr<Contact>>& contacts);
    // Runs under mMutex.
    void searchList(const std::vector<std::shared_ptr<Contact>>& contacts, const std::string& lowered,
        int64_t startFrom, uint32_t limit, bool includeNotFound, bool includeSelf, AllowedContactMatchType match,
        std::vector<SearchResult>& results, int64_t& next, bool& finished) const;

    teliq::handle<IDataWarehouse> mStore;
    mutable std::mutex mMutex;
    teliq::guid mSelfId;
    std::unordered_map<teliq::guid, std::shared_ptr<Contact>> mIndex;
    std::vector<std::shared_ptr<Contact>> mContacts;
    std::vector<std::pair<std::shared_ptr<Contact>, int64_t>> mRecent;
};

} // namespace model
