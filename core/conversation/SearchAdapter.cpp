#include "core/conversation/SearchAdapter.h"

#include "core/constants/CommonConstants.h"
#include "core/conversation/ConversationParser.h"
#include "core/model/ContactAdapterParser.h"
#include "core/model/EncryptionKey.h"
#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <utility>

namespace {

const char* const kDirectoryPath = "directory";
const char* const kSearchPath = "search";

template <typename T> std::shared_ptr<T> live(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

bool usable(const network::RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == network::RestResponse::DataType::json;
}

const web::json::value* arrayBody(const network::RestResponse& response)
{
    const auto& body = response.json();
    return body.is_array() ? &body : nullptr;
}

void appendIfPresent(std::vector<std::string>& list, const SearchModifier& modifier, const char* message)
{
    if (modifier.stringValue.empty()) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "false", message);
        return;
    }
    list.push_back(modifier.stringValue);
}

void setDate(web::json::value& body, const char* key, int64_t time, const char* message)
{
    if (body.has_field(key))
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "false", message);
    body[key] = web::json::value::string(TimeUtils::fromUnixEpochToZulu(time));
}

bool isMachine(const web::json::value& element)
{
    std::string type;
    AdapterExtractUtilities::extract(element, "type", type);
    return type == "MACHINE";
}

web::json::value stringArray(const std::vector<std::string>& values)
{
    auto array = web::json::value::array(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        array[i] = web::json::value::string(values[i]);
    return array;
}

} // namespace

SearchAdapter::SearchAdapter(const teliq::handle<ICoreFramework>& coreFramework)
    : mCoreFramework(coreFramework)
{
    auto core = coreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    mEncryptionService = core->getEncryptionService();
}

void SearchAdapter::onHalcynEventArrived(const web::json::value&)
{
}

void SearchAdapter::sendDirectory(
    const web::json::value& body, std::function<void(const network::RestResponse&, int64_t)> handler)
{
    auto network = live(mNetworkManager);
    if (!network) {
        TELIQ_LOG(Warn, "The network front is gone; the directory search is not sent.");
        return;
    }
    const int64_t sentAt = TimeUtils::getNowUTC();
    network::RestRequest request(network::POST, network::Search, kDirectoryPath, body, {}, {});
    network->httpRestRequest(request,
        [handler = std::move(handler), sentAt](const network::RestResponse& response) { handler(response, sentAt); });
}

void SearchAdapter::searchContacts(
    const std::string& query, uint32_t limit, bool includeRobots, PeopleCallback callback)
{
    const int32_t sentLimit = static_cast<int32_t>(limit) + mExtraResults;
    auto body = web::json::value::object();
    body["queryString"] = web::json::value::string(query);
    body["limit"] = web::json::value::number(sentLimit);
    body["includeRooms"] = web::json::value::boolean(false);
    body["includePeople"] = web::json::value::boolean(true);
    body["includeRobots"] = web::json::value::boolean(includeRobots);
    body["searchEmailField"] = web::json::value::boolean(true);

    SearchServiceTelemetry::DirectorySearchTelemetryData telemetry;
    telemetry.searchStringLength = static_cast<int32_t>(query.size());
    telemetry.requestedLimit = sentLimit;
    telemetry.includesPeople = true;
    telemetry.includesRobots = includeRobots;
    sendDirectory(body,
        [telemetry, includeRobots, callback = std::move(callback)](
            const network::RestResponse& response, int64_t sentAt) mutable {
            telemetry.success = usable(response);
            telemetry.perceivedDurationInMillis = TimeUtils::getNowUTC() - sentAt;
            telemetry.numberOfMatches = 0;
            std::vector<transport::AdapterParticipant> people;
            if (telemetry.success) {
                if (const auto* array = arrayBody(response)) {
                    for (const auto& element : array->as_array()) {
                        // A people search without robots keeps people only:
                        // robots and bots are machines of the directory.
                        if (!includeRobots && isMachine(element))
                            continue;
                        transport::AdapterParticipant participant;
                        if (includeRobots && isRobot(element))
                            parseAdapterRobot(element, participant);
                        else
                            transport::ContactAdapterParser::parseParticipant(element, participant);
                        people.push_back(std::move(participant));
                    }
                }
            }
            telemetry.numberOfMatches = static_cast<int32_t>(people.size());
            if (callback)
                callback(std::move(people), telemetry);
        });
}

void SearchAdapter::searchRobots(const std::string& query, uint32_t limit, PeopleCallback callback)
{
    const int32_t sentLimit = static_cast<int32_t>(limit) + mExtraResults;
    auto body = web::json::value::object();
    body["queryString"] = web::json::value::string(query);
    body["limit"] = web::json::value::number(sentLimit);
    body["includeRooms"] = web::json::value::boolean(false);
    body["includePeople"] = web::json::value::boolean(false);
    body["includeRobots"] = web::json::value::boolean(true);
    body["searchEmailField"] = web::json::value::boolean(false);

    SearchServiceTelemetry::DirectorySearchTelemetryData telemetry;
    telemetry.searchStringLength = static_cast<int32_t>(query.size());
    telemetry.requestedLimit = sentLimit;
    telemetry.includesRobots = true;
    sendDirectory(body,
        [telemetry, callback = std::move(callback)](const network::RestResponse& response, int64_t sentAt) mutable {
            telemetry.success = usable(response);
            telemetry.perceivedDurationInMillis = TimeUtils::getNowUTC() - sentAt;
            std::vector<transport::AdapterParticipant> robots;
            if (telemetry.success) {
                if (const auto* array = arrayBody(response)) {
                    for (const auto& element : array->as_array()) {
                        transport::AdapterParticipant participant;
                        if (parseAdapterRobot(element, participant))
                            robots.push_back(std::move(participant));
                    }
                }
            }
            telemetry.numberOfMatches = static_cast<int32_t>(robots.size());
            if (callback)
                callback(std::move(robots), telemetry);
        });
}

void SearchAdapter::searchDevices(const std::string& query, uint32_t, DevicesCallback callback)
{
    const int32_t sentLimit = 20;
    auto body = web::json::value::object();
    body["queryString"] = web::json::value::string(query);
    body["limit"] = web::json::value::number(sentLimit);
    body["includeRooms"] = web::json::value::boolean(true);
    body["includePeople"] = web::json::value::boolean(false);
    body["includeMyBots"] = web::json::value::boolean(false);
    body["searchEmailField"] = web::json::value::boolean(false);

    SearchServiceTelemetry::DirectorySearchTelemetryData telemetry;
    telemetry.searchStringLength = static_cast<int32_t>(query.size());
    telemetry.requestedLimit = sentLimit;
    telemetry.includesAuxDevices = true;
    sendDirectory(body,
        [telemetry, callback = std::move(callback)](const network::RestResponse& response, int64_t sentAt) mutable {
            telemetry.success = usable(response);
            telemetry.perceivedDurationInMillis = TimeUtils::getNowUTC() - sentAt;
            std::vector<transport::AdapterAuxiliaryDevice> devices;
            if (telemetry.success) {
                if (const auto* array = arrayBody(response)) {
                    for (const auto& element : array->as_array()) {
                        transport::AdapterAuxiliaryDevice device;
                        AdapterExtractUtilities::extract(element, "id", device.id);
                        device.deviceClass = "room";
                        AdapterExtractUtilities::extract(element, "description", device.description);
                        AdapterExtractUtilities::extract(element, "email", device.email);
                        AdapterExtractUtilities::extract(element, "machineType", device.machineType);
                        AdapterExtractUtilities::extract(element, "orgId", device.orgId);
                        AdapterExtractUtilities::extract(element, "name", device.roomName);
                        devices.push_back(std::move(device));
                    }
                }
            }
            telemetry.numberOfMatches = static_cast<int32_t>(devices.size());
            if (callback)
                callback(std::move(devices), telemetry);
        });
}

void SearchAdapter::searchMessages(const std::string& query, bool filesOnly, const std::string& endDate, uint32_t limit,
    const std::vector<SearchModifier>& modifiers, const std::shared_ptr<model::EncryptionKey>& key,
    MessagesCallback callback)
{
    SearchServiceTelemetry::ContentSearchTelemetryData telemetry;
    telemetry.searchStringLength = static_cast<int32_t>(query.size());
    telemetry.numberOfModifiers = static_cast<int32_t>(modifiers.size());
    telemetry.includesFiles = filesOnly;

    // The query never leaves in the clear: without a key, or when it cannot be
    // encrypted, nothing is sent and the search answers as a failed request.
    auto fail = [&](const char* why) {
        TELIQ_LOG(Error, why);
        if (callback)
            callback({}, telemetry);
    };
    if (!key)
        return fail("The message search has no search key; nothing is sent.");
    auto network = live(mNetworkManager);
    if (!network) {
        TELIQ_LOG(Warn, "The network front is gone; the message search is not sent.");
        return;
    }

    auto body = web::json::value::object();
    int32_t extra = 0;
    if (!query.empty()) {
        auto encryption = live(mEncryptionService);
        if (!encryption) {
            TELIQ_LOG(Warn, "The encryption service is gone; the message search is not sent.");
            return;
        }
        const std::string encrypted = encryption->encryptString(query, key);
        if (encrypted.empty())
            return fail("The search query could not be encrypted; nothing is sent.");
        body["query"] = web::json::value::string(encrypted);
        extra = mExtraResults;
    }
    const int32_t sentLimit = static_cast<int32_t>(limit) + extra;
    body["limit"] = web::json::value::string(std::to_string(sentLimit));
    body["searchEncryptionKeyUrl"] = web::json::value::string(key->mKeyUri);
    if (filesOnly)
        body["types"] = stringArray({"content"});
    if (!endDate.empty())
        body["endDate"] = web::json::value::string(endDate);
    addSearchModifiersToRequest(body, modifiers);
    telemetry.requestedLimit = sentLimit;

    const int64_t sentAt = TimeUtils::getNowUTC();
    network::RestRequest request(network::POST, network::Search, kSearchPath, body, {}, {});
    network->httpRestRequest(
        request, [telemetry, sentAt, callback = std::move(callback)](const network::RestResponse& response) mutable {
            telemetry.success = usable(response);
            telemetry.perceivedDurationInMillis = TimeUtils::getNowUTC() - sentAt;
            std::vector<transport::AdapterActivity> activities;
            if (telemetry.success) {
                const auto& json = response.json();
                if (json.is_object() && json.has_field("activities")) {
                    const auto& holder = json.at("activities");
                    if (holder.is_object() && holder.has_field("items") && holder.at("items").is_array()) {
                        const auto headers = web::json::value::object();
                        for (const auto& item : holder.at("items").as_array()) {
                            transport::AdapterActivity activity;
                            if (transport::ConversationParser::convertActivityItem(item, activity, headers))
                                activities.push_back(std::move(activity));
                        }
                    }
                }
            }
            telemetry.numberOfMatches = static_cast<int32_t>(activities.size());
            if (callback)
                callback(std::move(activities), telemetry);
        });
}

void SearchAdapter::addSearchModifiersToRequest(web::json::value& body, const std::vector<SearchModifier>& modifiers)
{
    std::vector<std::string> sharedIn;
    std::vector<std::string> sharedBy;
    for (const auto& modifier : modifiers) {
        switch (modifier.type) {
        case SearchModifierType::SHARED_IN:
            appendIfPresent(
                sharedIn, modifier, "sharedIn modifier has empty conversationId. A valid conversationId is required");
            break;
        case SearchModifierType::SHARED_BY:
            appendIfPresent(
                sharedBy, modifier, "sharedBy modifier has empty participantId. A valid participantId is required");
            break;
        case SearchModifierType::START_DATE:
            setDate(
                body, "startDate", modifier.timeValue, "multiple startDate modifiers in request only one is allowed");
            break;
        case SearchModifierType::END_DATE:
            setDate(body, "endDate", modifier.timeValue, "multiple endDate modifiers in request only one is allowed");
            break;
        default:
            break;
        }
    }
    if (!sharedIn.empty())
        body["sharedIn"] = stringArray(sharedIn);
    if (!sharedBy.empty())
        body["sharedBy"] = stringArray(sharedBy);
}

bool SearchAdapter::isRobot(const web::json::value& element)
{
    std::string type;
    std::string machineType;
    AdapterExtractUtilities::extract(element, "type", type);
    AdapterExtractUtilities::extract(element, "machineType", machineType);
    return type == "MACHINE" && machineType == transport::ParticipantRobotString;
}

bool SearchAdapter::parseAdapterRobot(const web::json::value& element, transport::AdapterParticipant& participant)
{
    if (!isRobot(element))
        return false;
    AdapterExtractUtilities::extract(element, "id", participant.id);
    AdapterExtractUtilities::extract(element, "machineType", participant.type);
    AdapterExtractUtilities::extract(element, "orgId", participant.orgId);
    AdapterExtractUtilities::extract(element, "name", participant.displayName);
    AdapterExtractUtilities::extract(element, "email", participant.email);
    return true;
}
