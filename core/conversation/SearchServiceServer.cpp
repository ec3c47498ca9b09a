// The server half of a search: the deferred start, the request per type, the
// search key, and the reply handlers up to the merge.
#include "core/conversation/SearchService.h"

#include "core/conversation/SearchService_p.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <cpprest/json.h>

#include <utility>

using searchservice::kSessionChanged;
using searchservice::live;

namespace {

// People, robots and devices are asked for a fixed count; the merge cuts.
constexpr uint32_t kDirectoryCount = 100;
constexpr uint32_t kDeviceCount = 20;

} // namespace

void SearchService::searchServerSide(const std::string& searchString, const std::string& searchId, uint32_t limit,
    const std::vector<SearchModifier>& modifiers, bool returnServerResults, int32_t serverDelay,
    const std::string& telemetryId, SearchResultCallback callback)
{
    std::shared_ptr<ITimerManager> timers;
    if (serverDelay > 0 && mServerSearchDelay > 0)
        if (auto core = live(mCoreFramework))
            timers = core->getTimerManager();
    if (!timers) {
        processServerSideSearchAfterDelay(
            searchId, searchString, limit, modifiers, returnServerResults, telemetryId, std::move(callback));
        return;
    }

    // The wait is a timer of the core, one per search id: a newer keystroke
    // replaces the pending one, so only the last text is sent.
    uint64_t generation = 0;
    {
        std::lock_guard lock(mMutex);
        generation = ++mDeferredGeneration;
    }
    std::weak_ptr<SearchService> weak = shared_from_this();
    std::function<void()> fire
        = [weak, generation, searchString, searchId, limit, modifiers, returnServerResults, telemetryId, callback]() {
              auto self = weak.lock();
              if (!self)
                  return;
              std::unique_ptr<teliq::TimerImpl> spent;
              {
                  std::lock_guard lock(self->mMutex);
                  auto found = self->mDeferred.find(searchId);
                  if (found == self->mDeferred.end() || found->second.generation != generation)
                      return;
                  spent = std::move(found->second.timer);
                  self->mDeferred.erase(found);
              }
              // A one-shot timer that has run is forgotten by its manager already.
              spent.reset();
              self->processServerSideSearchAfterDelay(
                  searchId, searchString, limit, modifiers, returnServerResults, telemetryId, callback);
          };
    auto timer = timers->createOneShotTimer(static_cast<uint64_t>(mServerSearchDelay), std::move(fire));
    std::unique_ptr<teliq::TimerImpl> replaced;
    {
        std::lock_guard lock(mMutex);
        auto& slot = mDeferred[searchId];
        // Only a later deferral may stand in the slot; the timer of an
        // earlier one that was stored late is dropped.
        if (slot.generation < generation) {
            replaced = std::move(slot.timer);
            slot.generation = generation;
            slot.timer = std::move(timer);
        } else {
            replaced = std::move(timer);
        }
    }
    replaced.reset();
}

void SearchService::processServerSideSearchAfterDelay(const std::string& searchId, const std::string& searchString,
    uint32_t limit, const std::vector<SearchModifier>& modifiers, bool returnServerResults,
    const std::string& telemetryId, SearchResultCallback callback)
{
    std::shared_ptr<SearchRecord> record;
    {
        std::lock_guard lock(mMutex);
        auto found = mSessions.find(searchId);
        if (found == mSessions.end() || found->second->searchString != searchString) {
            TELIQ_LOG(Trace, kSessionChanged);
            return;
        }
        record = found->second;
    }
    searchServerSideWithoutDelay(record, limit, modifiers, returnServerResults, telemetryId, std::move(callback));
}

void SearchService::searchServerSideWithoutDelay(const std::shared_ptr<SearchRecord>& record, uint32_t limit,
    const std::vector<SearchModifier>& modifiers, bool returnServerResults, const std::string&,
    SearchResultCallback callback)
{
    std::string searchId;
    std::string searchString;
    SearchType type;
    {
        std::lock_guard lock(mMutex);
        searchId = record->searchId;
        searchString = record->searchString;
        type = record->type;
    }
    TELIQ_LOG(Debug,
        "Querying server for search session: " + searchId + " with limit: " + std::to_string(limit)
            + " with type: " + getStringType(type));

    std::weak_ptr<SearchService> weak = shared_from_this();
    auto adapter = mAdapter;
    switch (type) {
    case SearchType::Contact:
    case SearchType::ContactWithRobots:
    case SearchType::Robot: {
        if (!adapter)
            return;
        auto handler = [weak, searchId, searchString, limit, returnServerResults, callback](
                           std::vector<transport::AdapterParticipant> people,
                           SearchServiceTelemetry::DirectorySearchTelemetryData telemetry) {
            if (auto self = weak.lock())
                self->onPeopleReply(
                    searchId, searchString, limit, returnServerResults, callback, std::move(people), telemetry);
        };
        if (type == SearchType::Robot)
            adapter->searchRobots(searchString, kDirectoryCount, std::move(handler));
        else
            adapter->searchContacts(
                searchString, kDirectoryCount, type == SearchType::ContactWithRobots, std::move(handler));
        return;
    }
    case SearchType::Device:
        if (!adapter)
            return;
        adapter->searchDevices(searchString, kDeviceCount,
            [weak, searchId, searchString, limit, returnServerResults, callback](
                std::vector<transport::AdapterAuxiliaryDevice> devices,
                SearchServiceTelemetry::DirectorySearchTelemetryData telemetry) {
                if (auto self = weak.lock())
                    self->onDevicesReply(
                        searchId, searchString, limit, returnServerResults, callback, std::move(devices), telemetry);
            });
        return;
    case SearchType::Content:
    case SearchType::ContentWithFiles: {
        bool haveKey = false;
        {
            std::lock_guard lock(mMutex);
            haveKey = mSearchKey != nullptr;
        }
        if (haveKey) {
            searchMessagesInAdapter(record, limit, modifiers, returnServerResults, std::move(callback));
            return;
        }
        createNewEncryptionResource(
            [weak, record, searchString, limit, modifiers, returnServerResults, callback](bool created) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (created) {
                    {
                        std::lock_guard lock(self->mMutex);
                        if (record->searchString != searchString) {
                            TELIQ_LOG(Trace, kSessionChanged);
                            return;
                        }
                    }
                    self->searchMessagesInAdapter(record, limit, modifiers, returnServerResults, callback);
                    return;
                }
                TELIQ_LOG(Warn, "Failed to create key.");
                std::string id;
                bool more = false;
                {
                    std::lock_guard lock(self->mMutex);
                    id = record->searchId;
                    more = !record->returnedResults.empty();
                }
                if (callback)
                    callback(id, {}, true, more);
            });
        return;
    }
    default: {
        // Rooms, call history, people with the signed-in user and unknown
        // types have no server search: a finished empty page, and searchMore
        // stops asking the server.
        bool more = false;
        {
            std::lock_guard lock(mMutex);
            record->proceedWithServerSearch = false;
            more = !record->notYetReturned.empty();
        }
        if (callback)
            callback(searchId, {}, true, more);
        return;
    }
    }
}

void SearchService::createNewEncryptionResource(std::function<void(bool)> done)
{
    if (!done)
        done = [](bool) {};
    auto encryption = live(mEncryptionService);
    if (!encryption) {
        done(false);
        return;
    }
    std::weak_ptr<SearchService> weak = shared_from_this();
    encryption->createResourceOnKms(
        {}, [weak, done](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (result.errorHappened() || result.errorCode != 0 || !key) {
                TELIQ_LOG(Error, "There was an error creating an encryption resource for searching");
                done(false);
                return;
            }
            {
                std::lock_guard lock(self->mMutex);
                self->mSearchKey = key;
            }
            if (auto core = live(self->mCoreFramework))
                core->setValues({{SEARCH_ENCRYPTION_KEY_URL, key->mKeyUri}}, true, LocalSetting, nullptr);
            done(true);
        });
}

void SearchService::searchMessagesInAdapter(const std::shared_ptr<SearchRecord>& record, uint32_t limit,
    const std::vector<SearchModifier>& modifiers, bool returnServerResults, SearchResultCallback callback)
{
    std::string searchId;
    std::string searchString;
    int64_t startFrom = 0;
    bool filesOnly = false;
    std::shared_ptr<model::EncryptionKey> key;
    {
        std::lock_guard lock(mMutex);
        searchId = record->searchId;
        searchString = record->searchString;
        startFrom = record->startFrom;
        filesOnly = record->type == SearchType::ContentWithFiles;
        key = mSearchKey;
    }
    auto adapter = mAdapter;
    if (!adapter)
        return;
    const std::string before = startFrom != 0 ? TimeUtils::fromUnixEpochToZulu(startFrom) : std::string();
    std::weak_ptr<SearchService> weak = shared_from_this();
    adapter->searchMessages(searchString, filesOnly, before, limit, modifiers, key,
        [weak, searchId, searchString, limit, returnServerResults, callback](
            std::vector<transport::AdapterActivity> activities,
            SearchServiceTelemetry::ContentSearchTelemetryData telemetry) {
            if (auto self = weak.lock())
                self->onMessagesReply(
                    searchId, searchString, limit, returnServerResults, callback, std::move(activities), telemetry);
        });
}

void SearchService::learnPeople(const std::vector<transport::AdapterParticipant>& people)
{
    auto contacts = live(mContactService);
    if (!contacts)
        return;
    for (const auto& person : people) {
        if (person.id.isNull())
            continue;
        auto contact = contacts->getContact(person.id, false);
        if (contact && contact->isPlaceholder.load())
            contacts->createOrUpdateContacts({person}, true);
    }
}

void SearchService::onPeopleReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
    bool returnServerResults, const SearchResultCallback& callback, std::vector<transport::AdapterParticipant> people,
    const SearchServiceTelemetry::DirectorySearchTelemetryData& telemetry)
{
    learnPeople(people);
    processServerSideResults(searchId, searchString, limit, people, {}, {}, returnServerResults, callback);
    sendDirectoryTelemetryEvent(telemetry);
}

void SearchService::onDevicesReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
    bool returnServerResults, const SearchResultCallback& callback,
    std::vector<transport::AdapterAuxiliaryDevice> devices,
    const SearchServiceTelemetry::DirectorySearchTelemetryData& telemetry)
{
    if (auto service = live(mAuxiliaryDeviceService))
        service->updateAuxiliaryDevicesAfterSearch(devices);
    processServerSideResults(searchId, searchString, limit, {}, {}, devices, returnServerResults, callback);
    sendDirectoryTelemetryEvent(telemetry);
}

void SearchService::onMessagesReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
    bool returnServerResults, const SearchResultCallback& callback, std::vector<transport::AdapterActivity> activities,
    const SearchServiceTelemetry::ContentSearchTelemetryData& telemetry)
{
    std::vector<transport::AdapterParticipant> actors;
    actors.reserve(activities.size());
    for (const auto& activity : activities)
        actors.push_back(activity.actor);
    learnPeople(actors);

    std::vector<transport::AdapterActivity> kept;
    kept.reserve(activities.size());
    auto conversations = live(mConversationService);
    for (auto& activity : activities) {
        auto room = conversations ? conversations->getConversation(activity.conversationId) : nullptr;
        if (!room || room->isArchived.load()) {
            TELIQ_LOG(Debug, "Encountered unknown conversation as part of server side search");
            continue;
        }
        if (!room->getMessage(activity.activityId)) {
            if (auto message = conversations->createAndPopulateNormalMessage(activity)) {
                conversations->addMessagesToModel(room, {message}, true, {activity.vectorClock}, {});
                conversations->decryptAndProcessMessages(room, {message}, false);
            }
        }
        kept.push_back(std::move(activity));
    }
    processServerSideResults(searchId, searchString, limit, {}, kept, {}, returnServerResults, callback);
    sendContentTelemetryEvent(telemetry);
}

void SearchService::sendContentTelemetryEvent(const SearchServiceTelemetry::ContentSearchTelemetryData& data)
{
    auto telemetry = live(mTelemetryService);
    if (!telemetry)
        return;
    auto json = web::json::value::object();
    json["perceived_duration_in_millis"] = web::json::value::number(data.perceivedDurationInMillis);
    json["number_of_matches"] = web::json::value::number(data.numberOfMatches);
    json["is_local_search"] = web::json::value::boolean(data.isLocalSearch);
    json["search_string_length"] = web::json::value::number(data.searchStringLength);
    json["requested_limit"] = web::json::value::number(data.requestedLimit);
    json["number_of_modifiers"] = web::json::value::number(data.numberOfModifiers);
    json["includes_files"] = web::json::value::boolean(data.includesFiles);
    auto node = telemetry->createEmptyNode();
    node->attachJson("client_search_content", json.serialize());
    telemetry->sendEvent(node, "client_search_content", model::OPERATIONAL, false, true, data.success, false);
}
