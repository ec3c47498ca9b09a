// Local searches of the model: rooms by title and by the people in them in
// memory, messages through the store's full-text search.
#include "core/conversation/ConversationModel.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/ITeamService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

namespace model {

namespace {

const std::string kTitleSeparators = "():/\\-";

// Newest activity first.
void sortByActivity(std::vector<SearchResult>& results)
{
    std::stable_sort(results.begin(), results.end(),
        [](const SearchResult& a, const SearchResult& b) { return a.sortKey > b.sortKey; });
}

bool matchesTitle(const std::string& query, const std::string& title, std::vector<HitPositionInfo>& hits)
{
    return query.empty() || StringUtils::isPrefixWithSplit(query, title, hits, std::string());
}

bool hasParticipantAmong(const Conversation& conversation, const std::set<std::string>& contactIds)
{
    for (const auto& participant : conversation.getParticipants()) {
        if (participant && participant->contact && contactIds.count(participant->contact->getId().toTeliqString()))
            return true;
    }
    return false;
}

// Whether the title holds one of kTitleSeparators.
bool hasTitleSeparator(const std::string& title)
{
    for (const char c : title) {
        switch (c) {
        case '(':
        case ')':
        case ':':
        case '/':
        case '\\':
        case '-':
            return true;
        default:
            break;
        }
    }
    return false;
}

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

ConversationModel::RoomFacts ConversationModel::factsOf(const Conversation& conversation)
{
    RoomFacts facts;
    facts.titleDecrypted = conversation.isTitleDecrypted;
    facts.oneToOne = conversation.isOneOnOne;
    std::lock_guard<std::mutex> lock(conversation.mLock);
    facts.id = conversation.mConversationId;
    facts.title = conversation.mTitle;
    if (conversation.mFloatsToTopMessage)
        facts.activityTime = conversation.mFloatsToTopMessage->publishedTime;
    return facts;
}

void ConversationModel::collectTitleHits(const std::string& query, bool includeOneToOne,
    const Conversations& conversations, const std::set<std::string>& wanted, std::vector<SearchResult>& withContacts,
    std::vector<SearchResult>& others)
{
    for (const auto& conversation : conversations) {
        if (!conversation || !conversation->isTitleDecrypted)
            continue;
        const bool oneToOne = conversation->isOneOnOne;
        if (oneToOne && !includeOneToOne)
            continue;
        std::vector<HitPositionInfo> hits;
        teliq::guid id;
        std::string title;
        int64_t activityTime = 0;
        {
            // Matched in place: only a hit's title is copied out.
            std::lock_guard<std::mutex> lock(conversation->mLock);
            const auto& held = conversation->mTitle;
            if (held.empty())
                continue;
            // The second try splits at the separators too; a title holding
            // none of them would split the same way, so it is not tried again.
            if (!matchesTitle(query, held, hits)
                && (!hasTitleSeparator(held) || !StringUtils::isPrefixWithSplit(query, held, hits, kTitleSeparators)))
                continue;
            id = conversation->mConversationId;
            title = held;
            if (conversation->mFloatsToTopMessage)
                activityTime = conversation->mFloatsToTopMessage->publishedTime;
        }
        SearchResult hit(
            id, teliq::guid(), RoomTitleHit, std::move(title), std::string(), std::move(hits), {}, activityTime);
        if (!wanted.empty()) {
            if (hasParticipantAmong(*conversation, wanted)) {
                withContacts.push_back(std::move(hit));
                continue;
            }
            if (oneToOne)
                continue;
        }
        others.push_back(std::move(hit));
    }
}

std::vector<SearchResult> ConversationModel::searchRoomsOnTitle(const std::string& query, bool includeOneToOne,
    const Conversations& conversations, const std::vector<std::string>& contactIds)
{
    std::vector<SearchResult> withContacts;
    std::vector<SearchResult> others;
    collectTitleHits(
        query, includeOneToOne, conversations, {contactIds.begin(), contactIds.end()}, withContacts, others);
    sortByActivity(withContacts);
    sortByActivity(others);
    withContacts.insert(
        withContacts.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    return withContacts;
}

void ConversationModel::searchRooms(const std::string& query, int64_t, uint32_t limit, SearchCompletion completion)
{
    const auto text = lowered(query);
    const auto unjoined = mTeamService.get_shared()->getUnjoinedTeamRooms(true, false);
    std::vector<SearchResult> none;
    std::vector<SearchResult> titleHits;
    titleHits.reserve(7 * static_cast<size_t>(limit));
    collectTitleHits(text, false, *conversationsSnapshot(), {}, none, titleHits);
    collectTitleHits(text, false, unjoined, {}, none, titleHits);
    sortByActivity(titleHits);
    std::vector<SearchResult> personHits;
    if (titleHits.size() < 7 * static_cast<size_t>(limit)) {
        personHits.reserve(7 * static_cast<size_t>(limit));
        auto contacts = mContactService.get_shared();
        const auto self = contacts->getSelfContactId();
        std::weak_ptr<ConversationModel> weakSelf = weak_from_this();
        contacts->searchInAllContacts(
            text, [&weakSelf, &personHits, &self, &text](const std::vector<ContactSearchResult>& found) {
                if (!weakSelf.lock())
                    return;
                std::unordered_set<const Conversation*> seen;
                for (const auto& result : found) {
                    if (!result.contact || result.contact->getId() == self)
                        continue;
                    for (const auto& weakRoom : result.contact->getConversations()) {
                        const auto room = weakRoom.lock();
                        if (!room || seen.count(room.get()) || room->isOneOnOne)
                            continue;
                        seen.insert(room.get());
                        auto facts = factsOf(*room);
                        std::vector<HitPositionInfo> titleMatch;
                        if (StringUtils::isPrefixWithSplit(text, facts.title, titleMatch, std::string()))
                            continue;
                        personHits.emplace_back(facts.id, result.contact->getId(), RoomParticipantHit,
                            result.contact->getDisplayName(), std::string(), result.hits,
                            std::vector<HitPositionInfo>(), facts.activityTime);
                    }
                }
            });
        sortByActivity(personHits);
    }
    titleHits.insert(
        titleHits.end(), std::make_move_iterator(personHits.begin()), std::make_move_iterator(personHits.end()));
    if (completion)
        completion(titleHits, 0, true);
}

void ConversationModel::searchRoomsContainingContacts(const std::string& query, int64_t, uint32_t,
    const std::vector<std::string>& contactIds, SearchCompletion completion)
{
    std::vector<SearchResult> hits;
    for (const auto& conversation : *conversationsSnapshot()) {
        auto facts = factsOf(*conversation);
        if (!facts.titleDecrypted || facts.title.empty() || facts.oneToOne)
            continue;
        std::vector<HitPositionInfo> positions;
        if (!matchesTitle(query, facts.title, positions))
            continue;
        std::set<std::string> present;
        for (const auto& participant : conversation->getParticipants()) {
            if (participant && participant->contact)
                present.insert(participant->contact->getId().toTeliqString());
        }
        const bool all = std::all_of(
            contactIds.begin(), contactIds.end(), [&present](const std::string& id) { return present.count(id) > 0; });
        if (!all)
            continue;
        hits.emplace_back(facts.id, teliq::guid(), RoomTitleHit, std::move(facts.title), std::string(),
            std::move(positions), std::vector<HitPositionInfo>(), facts.activityTime);
    }
    sortByActivity(hits);
    if (completion)
        completion(hits, 0, true);
}

void ConversationModel::searchOneToOneAndRooms(
    const std::string& query, int64_t, const std::vector<std::string>& contactIds, SearchCompletion completion)
{
    auto hits = searchRoomsOnTitle(query, true, *conversationsSnapshot(), contactIds);
    if (completion)
        completion(hits, 0, true);
}

void ConversationModel::searchMessages(const std::string& query, bool files, int64_t pagingValue, uint32_t limit,
    const std::vector<SearchModifier>& modifiers, SearchCompletion completion)
{
    auto store = mDataWarehouse.get_shared();
    // A newer search supersedes the older one of its kind still queued.
    if (files)
        store->cancelAllPendingFileSearchTasks();
    else
        store->cancelAllPendingMessageSearchTasks();
    std::weak_ptr<ConversationModel> weakSelf = weak_from_this();
    store->searchMessagesAsync(query, files, limit, static_cast<long>(pagingValue), modifiers,
        [weakSelf, files, limit, completion](
            const std::vector<MessageSearchresult>& found, long pagingValue, const teliq::Result& result) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (result.errorHappened()) {
                // Not an empty result: the search did not run. It reports
                // no hits and not complete, so the caller may ask again.
                TELIQ_LOG(Warn, "Local message search failed: " + result.message);
                if (completion)
                    completion({}, pagingValue, false);
                return;
            }
            std::vector<SearchResult> hits;
            hits.reserve(found.size());
            for (const auto& item : found) {
                const auto conversation = self->getConversation(item.conversationId);
                if (!conversation || conversation->isArchived)
                    continue;
                hits.emplace_back(item.messageId, item.conversationId, files ? FileHit : MessageHit, item.text,
                    item.secondaryText, item.hitPositions, item.secondaryHitPositions, 0);
            }
            if (completion)
                completion(hits, pagingValue, found.size() < limit);
        });
}

} // namespace model
