// The merge of a server reply into its session, and the directory telemetry.
#include "core/conversation/SearchService.h"

#include "core/conversation/SearchService_p.h"
#include "core/model/IContactService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <cpprest/json.h>

using searchservice::kSessionChanged;
using searchservice::live;

namespace {

SearchResult makeHit(const teliq::guid& itemId, const teliq::guid& secondaryId, SearchResultHitType hitType,
    const std::string& text, const std::string& query)
{
    std::vector<HitPositionInfo> positions;
    StringUtils::isPrefixWithSplit(query, text, positions, std::string());
    return SearchResult(itemId, secondaryId, hitType, text, std::string(), std::move(positions), {});
}

} // namespace

void SearchService::processServerSideResults(const std::string& searchId, const std::string& searchString,
    uint32_t limit, const std::vector<transport::AdapterParticipant>& people,
    const std::vector<transport::AdapterActivity>& activities,
    const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool returnServerResults,
    SearchResultCallback callback)
{
    // The signed-in user is asked for before the lock is taken: no other
    // service is called while the sessions are locked.
    teliq::guid self;
    if (!people.empty())
        if (auto contacts = live(mContactService))
            self = contacts->getSelfContactId();

    std::string id;
    std::vector<SearchResult> handOver;
    bool more = false;
    bool allThree = false;
    {
        std::lock_guard lock(mMutex);
        auto found = mSessions.find(searchId);
        if (found == mSessions.end()) {
            TELIQ_LOG(Trace, "Dropping search results for this session as it is not active anymore.");
            return;
        }
        auto& record = *found->second;
        if (record.searchString != searchString) {
            TELIQ_LOG(Trace, kSessionChanged);
            return;
        }
        record.proceedWithServerSearch = activities.size() >= limit;
        allThree = !people.empty() && !activities.empty() && !devices.empty();

        std::vector<SearchResult> fresh;
        fresh.reserve(std::max(people.size(), activities.size()) + devices.size());
        for (const auto& person : people) {
            if (!self.isNull() && person.id == self)
                continue;
            if (record.wasReturned(person.id))
                continue;
            fresh.push_back(makeHit(person.id, teliq::guid(), DisplayNameHit, person.displayName, record.searchString));
        }
        int64_t oldest = 0;
        const auto messageHitType = record.type == SearchType::ContentWithFiles ? FileHit : MessageHit;
        for (const auto& activity : activities) {
            oldest = oldest == 0 ? activity.published : std::min(oldest, activity.published);
            if (record.wasReturned(activity.activityId))
                continue;
            fresh.push_back(makeHit(activity.activityId, activity.conversationId, messageHitType, activity.displayName,
                record.searchString));
        }
        for (const auto& device : devices) {
            if (record.wasReturned(device.id))
                continue;
            fresh.push_back(makeHit(device.id, teliq::guid(), DeviceHit, device.roomName, record.searchString));
        }
        record.startFrom = oldest;

        const size_t n = fresh.size();
        if (returnServerResults) {
            if (n > limit) {
                TELIQ_LOG(Debug, "Received " + std::to_string(n) + " search results from server.");
                handOver.assign(std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.begin() + limit));
                record.addReturned(handOver);
                record.notYetReturned.assign(
                    std::make_move_iterator(fresh.begin() + limit), std::make_move_iterator(fresh.end()));
                more = true;
            } else {
                TELIQ_LOG(Debug,
                    "Received less than (or equal) limit hits from the server which means we are done with server "
                    "side searching for session: "
                        + searchId);
                handOver = std::move(fresh);
                more = false;
            }
        } else if (n > 0) {
            record.notYetReturned = std::move(fresh);
            more = true;
        }
        id = record.searchId;
    }
    if (allThree)
        teliq::reportAssertion(__FILE__, __LINE__, __func__,
            "participants.empty() || activities.empty() || devices.empty()", std::string());
    if (callback)
        callback(id, std::move(handOver), true, more);
}

void SearchService::sendDirectoryTelemetryEvent(const SearchServiceTelemetry::DirectorySearchTelemetryData& data)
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
    json["includes_people"] = web::json::value::boolean(data.includesPeople);
    json["includes_robots"] = web::json::value::boolean(data.includesRobots);
    json["includes_spaces"] = web::json::value::boolean(data.includesSpaces);
    json["includes_aux_devices"] = web::json::value::boolean(data.includesAuxDevices);
    auto node = telemetry->createEmptyNode();
    node->attachJson("client_search_directory", json.serialize());
    telemetry->sendEvent(node, "client_search_directory", model::OPERATIONAL, false, true, data.success, false);
}
