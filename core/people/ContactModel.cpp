#include "core/people/ContactModel.h"

#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <cctype>

namespace model {
namespace {

const std::string kSeparators = ".-_@";

std::string lowered(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

bool kindFits(Contact::ContactType kind, ContactModel::AllowedContactMatchType match)
{
    const bool robot = kind == Contact::ROBOT || kind == Contact::BOT;
    switch (match) {
    case ContactModel::AnyContact:
        return true;
    case ContactModel::RobotsOnly:
        return robot;
    case ContactModel::NoRobots:
        return !robot;
    }
    return false;
}

} // namespace

ContactModel::ContactModel(teliq::handle<IDataWarehouse> store)
    : mStore(std::move(store))
{
}

teliq::guid ContactModel::getSelfContactId() const
{
    std::lock_guard lock(mMutex);
    return mSelfId;
}

void ContactModel::setSelfContactId(const teliq::guid& id)
{
    std::lock_guard lock(mMutex);
    mSelfId = id;
}

std::shared_ptr<Contact> ContactModel::fetchContactFromMemory(const teliq::guid& id) const
{
    std::lock_guard lock(mMutex);
    const auto found = mIndex.find(id);
    return found == mIndex.end() ? nullptr : found->second;
}

void ContactModel::storeInMemoryLocked(const std::vector<std::shared_ptr<Contact>>& contacts)
{
    for (const auto& contact : contacts) {
        if (!contact)
            continue;
        auto [slot, added] = mIndex.try_emplace(contact->getId(), contact);
        if (added) {
            mContacts.push_back(contact);
        } else if (slot->second != contact) {
            // A different object for a known id replaces it in place.
            auto listed = std::find(mContacts.begin(), mContacts.end(), slot->second);
            if (listed != mContacts.end())
                *listed = contact;
            slot->second = contact;
        }
    }
}

void ContactModel::storeContactsInMemory(const std::vector<std::shared_ptr<Contact>>& contacts)
{
    std::lock_guard lock(mMutex);
    storeInMemoryLocked(contacts);
}

void ContactModel::storeContacts(const std::vector<std::shared_ptr<Contact>>& contacts)
{
    storeContactsInMemory(contacts);
    if (auto store = std::weak_ptr<IDataWarehouse>(mStore).lock())
        store->storeContactsAsync(contacts);
}

void ContactModel::setDisplayNameForContact(const std::shared_ptr<Contact>& contact, const std::string& name)
{
    TELIQ_ASSERT(contact);
    if (!contact)
        return;
    std::lock_guard lock(mMutex);
    contact->setDisplayName(name);
}

void ContactModel::addRecentContacts(const std::vector<std::pair<std::shared_ptr<Contact>, int64_t>>& recent)
{
    std::lock_guard lock(mMutex);
    mRecent.insert(mRecent.end(), recent.begin(), recent.end());
}

std::vector<std::pair<std::shared_ptr<Contact>, int64_t>> ContactModel::getRecentContacts() const
{
    std::lock_guard lock(mMutex);
    return mRecent;
}

size_t ContactModel::size() const
{
    std::lock_guard lock(mMutex);
    return mContacts.size();
}

void ContactModel::searchList(const std::vector<std::shared_ptr<Contact>>& contacts, const std::string& text,
    int64_t startFrom, uint32_t limit, bool includeNotFound, bool includeSelf, AllowedContactMatchType match,
    std::vector<SearchResult>& results, int64_t& next, bool& finished) const
{
    const auto count = static_cast<int64_t>(contacts.size());
    next = static_cast<int32_t>(count + 1);
    finished = true;
    if (startFrom > count) {
        TELIQ_ASSERT(startFrom <= static_cast<int64_t>(contacts.size()));
        return;
    }
    results.reserve(limit == 0 ? 20 : limit);
    std::vector<HitPositionInfo> hits;
    std::string name;
    std::string email;
    for (int64_t i = std::max<int64_t>(startFrom, 0); i < count; ++i) {
        const auto& contact = contacts[static_cast<size_t>(i)];
        if (!contact || contact->isPlaceholder.load())
            continue;
        if (!includeSelf && contact->getId() == mSelfId)
            continue;
        if (!includeNotFound && contact->isNotFound.load())
            continue;
        Contact::ContactType kind;
        contact->readSearchFields(name, email, kind);
        if (kind == Contact::ORRANDEL_DEVICE || !kindFits(kind, match) || email.empty())
            continue;
        hits.clear();
        if (text.empty()) {
            results.emplace_back(contact->getId(), teliq::guid(), DisplayNameHit, name, std::string(),
                std::vector<HitPositionInfo>(), std::vector<HitPositionInfo>());
        } else if (StringUtils::isPrefixWithSplit(text, name, hits, kSeparators)) {
            results.emplace_back(contact->getId(), teliq::guid(), DisplayNameHit, name, std::string(), hits,
                std::vector<HitPositionInfo>());
        } else if (StringUtils::isPrefixWithSplit(text, email, hits, kSeparators)) {
            results.emplace_back(
                contact->getId(), teliq::guid(), EmailHit, email, std::string(), hits, std::vector<HitPositionInfo>());
        } else {
            continue;
        }
        if (limit != 0 && results.size() >= limit) {
            next = static_cast<int32_t>(i + 1);
            finished = false;
            return;
        }
    }
}

void ContactModel::searchContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
    bool includeRobots, bool includeSelf, const SearchCallback& callback) const
{
    std::vector<SearchResult> results;
    int64_t next = 0;
    bool finished = true;
    {
        std::lock_guard lock(mMutex);
        searchList(mContacts, lowered(text), startFrom, limit, includeNotFound, includeSelf,
            includeRobots ? AnyContact : NoRobots, results, next, finished);
    }
    callback(results, next, finished);
}

void ContactModel::searchContacts(const std::vector<std::shared_ptr<Contact>>& contacts, const std::string& text,
    uint32_t limit, bool includeNotFound, bool includeRobots, bool includeSelf, const SearchCallback& callback) const
{
    std::vector<SearchResult> results;
    int64_t next = 0;
    bool finished = true;
    {
        std::lock_guard lock(mMutex);
        searchList(contacts, lowered(text), 0, limit, includeNotFound, includeSelf,
            includeRobots ? AnyContact : NoRobots, results, next, finished);
    }
    callback(results, next, finished);
}

void ContactModel::searchRobotContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool includeNotFound,
    const SearchCallback& callback) const
{
    std::vector<SearchResult> results;
    int64_t next = 0;
    bool finished = true;
    {
        std::lock_guard lock(mMutex);
        searchList(
            mContacts, lowered(text), startFrom, limit, includeNotFound, false, RobotsOnly, results, next, finished);
    }
    callback(results, next, finished);
}

void ContactModel::searchAllContacts(
    const std::string& text, const std::function<void(const std::vector<ContactSearchResult>&)>& callback) const
{
    const std::string query = lowered(text);
    std::vector<ContactSearchResult> results;
    {
        std::lock_guard lock(mMutex);
        std::vector<HitPositionInfo> hits;
        for (const auto& contact : mContacts) {
            if (contact->getId() == mSelfId)
                continue;
            hits.clear();
            if (StringUtils::isPrefixWithSplit(query, contact->getDisplayName(), hits, kSeparators))
                results.push_back({contact, hits});
        }
    }
    callback(results);
}

} // namespace model
