// The local contact search matches a contact exactly when the plain check of
// its name, or else of its e-mail address, matches: the quick rejection of
// texts that lack the query's first word never drops a hit.
#include "core/people/ContactModel.h"
#include "core/runtime/StringUtils.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<model::Contact> person(const std::string& name, const std::string& email)
{
    auto contact = std::make_shared<model::Contact>(teliq::guid::generateGuid());
    contact->setDisplayName(name);
    contact->setEmail(email);
    contact->setType(model::Contact::USER);
    contact->isPlaceholder = false;
    return contact;
}

} // namespace

TEST(ContactSearch, HitsAreThoseOfThePlainCheckOfNameThenAddress)
{
    const std::vector<std::pair<std::string, std::string>> people = {{"Greta Novak", "g.novak@example.com"},
        {"GRETA-NOVAK", "gn@example.com"}, {"Anna Smith", "greta.nov@example.com"}, {"Hugo (Greta) Nov", "h@x.io"},
        {"Ines_Larsen", "ines@LARSEN.example"}, {"Jonas", "jonas@example.com"}, {"Élodie Greta", "e@example.com"}};
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (const auto& [name, email] : people)
        contacts.push_back(person(name, email));
    model::ContactModel model{teliq::handle<IDataWarehouse>()};
    model.storeContactsInMemory(contacts);

    for (const std::string query : {"greta nov", "GRETA", " greta", "nov", "larsen", "ines lar", "@", "  ", "x.io",
             "élodie", "greta (", "example", "zz", "gn@"}) {
        SCOPED_TRACE(query);
        std::map<teliq::guid, std::pair<SearchResultHitType, std::vector<HitPositionInfo>>> expected;
        std::string lowered = query;
        for (auto& c : lowered)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const auto& contact : contacts) {
            std::vector<HitPositionInfo> hits;
            if (StringUtils::isPrefixWithSplit(lowered, contact->getDisplayName(), hits, ".-_@"))
                expected[contact->getId()] = {DisplayNameHit, hits};
            else if (StringUtils::isPrefixWithSplit(lowered, contact->getEmail(), hits, ".-_@"))
                expected[contact->getId()] = {EmailHit, hits};
        }
        std::map<teliq::guid, std::pair<SearchResultHitType, std::vector<HitPositionInfo>>> found;
        model.searchContacts(
            query, 0, 0, false, true, true, [&](const std::vector<SearchResult>& results, int64_t, bool finished) {
                EXPECT_TRUE(finished);
                for (const auto& result : results)
                    found[result.itemId] = {result.hitType, result.hitPositions};
            });
        EXPECT_EQ(found.size(), expected.size());
        for (const auto& [id, hit] : expected) {
            ASSERT_TRUE(found.count(id));
            EXPECT_EQ(found[id].first, hit.first);
            ASSERT_EQ(found[id].second.size(), hit.second.size());
            for (size_t i = 0; i < hit.second.size(); ++i) {
                EXPECT_EQ(found[id].second[i].start, hit.second[i].start);
                EXPECT_EQ(found[id].second[i].end, hit.second[i].end);
            }
        }
    }
}
