#include "core/people/PresenceAdapter.h"

#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <stdexcept>

namespace transport {
namespace {

constexpr int kSubscriptionTtlSeconds = 600;

bool stateFromWire(const std::string& text, PresenceState& state)
{
    static const std::pair<const char*, PresenceState> table[] = {{"unknown", Unknown}, {"pending", Pending},
        {"inactive", Inactive}, {"active", Active}, {"dnd", DoNotDisturb}, {"ooo", OutOfOffice}};
    for (const auto& [wire, value] : table) {
        if (text == wire) {
            state = value;
            return true;
        }
    }
    return false;
}

web::json::value subjects(const std::vector<teliq::guid>& ids)
{
    std::vector<web::json::value> items;
    items.reserve(ids.size());
    for (const auto& id : ids)
        items.push_back(web::json::value::string(id.toTeliqString()));
    return web::json::value::array(items);
}

} // namespace

std::string toString(PresenceState state)
{
    switch (state) {
    case Pending:
        return "Pending";
    case Active:
        return "Active";
    case Inactive:
        return "Inactive";
    case DoNotDisturb:
        return "Do Not Disturb";
    case OutOfOffice:
        return "Out Of Office";
    case Unknown:
        break;
    }
    return "Unknown";
}

std::string toWireText(PresenceState state)
{
    switch (state) {
    case Pending:
        return "pending";
    case Active:
        return "active";
    case Inactive:
        return "inactive";
    case DoNotDisturb:
        return "dnd";
    case OutOfOffice:
        return "ooo";
    case Unknown:
        break;
    }
    return "inactive";
}

PresenceAdapter::PresenceAdapter(teliq::handle<ICoreFramework> framework_)
    : framework(std::move(framework_))
    , networkManager(framework.get_shared()->getNetworkManager())
{
}

void PresenceAdapter::parsePresenceResponse(const web::json::value& object, AdapterPresence& record)
{
    AdapterExtractUtilities::extract(object, "subject", record.contactId);
    std::string status;
    AdapterExtractUtilities::extract(object, "status", status);
    if (!stateFromWire(status, record.state)) {
        record.state = Unknown;
        TELIQ_LOG(Error, "Presence type is not defined" + status);
    }
    long statusTime = 0;
    long lastActive = 0;
    AdapterExtractUtilities::extractTime(object, "statusTime", statusTime);
    AdapterExtractUtilities::extractTime(object, "lastActive", lastActive);
    record.statusTime = statusTime;
    record.lastActiveTime = lastActive;
    if (record.state == Inactive && record.lastActiveTime == 0) {
        const AdapterPresence& adapterPresence = record;
        TELIQ_ASSERT_MSG(adapterPresence.lastActiveTime,
            "State is Inactive, but last active time is 0. Expected lastActiveTime to have a value");
    }
    const std::string idText = record.contactId.toTeliqString();
    TELIQ_LOG(Debug, "Received presence [" + toString(record.state) + "] for " + idText.substr(idText.size() - 5));
    long ttl = 0;
    AdapterExtractUtilities::extractTime(object, "expiresTTL", ttl);
    if (record.state == OutOfOffice && ttl > 0) {
        long expires = 0;
        if (AdapterExtractUtilities::extractTime(object, "expiresTime", expires))
            record.expiresTime = expires;
    } else {
        record.expiresTime = ttl > 0 ? TimeUtils::getNowUTC() + static_cast<int64_t>(ttl) * 1000 : ttl;
    }
}

void PresenceAdapter::parseResponse(const web::json::value& body, std::vector<AdapterPresence>& out)
{
    if (body.is_object() && body.has_field("statusList") && body.at("statusList").is_array()) {
        for (const auto& element : body.at("statusList").as_array()) {
            AdapterPresence record;
            parsePresenceResponse(element, record);
            out.push_back(record);
        }
        return;
    }
    if (body.is_object() && body.has_field("responses") && body.at("responses").is_array()) {
        for (const auto& element : body.at("responses").as_array()) {
            AdapterPresence record;
            std::string subject;
            int code = 0;
            AdapterExtractUtilities::extract(element, "subject", subject);
            AdapterExtractUtilities::extract(element, "responseCode", code);
            if (code == 200) {
                record.contactId = teliq::guid(subject);
                long ttl = 0;
                AdapterExtractUtilities::extractTime(element, "subscriptionTtl", ttl);
                record.subscriptionTtl = static_cast<int64_t>(ttl) * 1000;
            } else {
                TELIQ_LOG(
                    Error, "Failed to subscribe to contact: " + subject + ". Error code is " + std::to_string(code));
            }
            out.push_back(record);
        }
        return;
    }
    TELIQ_LOG(Error, "Presence Adapter: Could not parse server response");
}

void PresenceAdapter::sendList(const std::string& path, const std::string& label,
    const std::vector<teliq::guid>& contactIds, bool subscription, PresencesCallback completion)
{
    web::json::value body = web::json::value::object();
    body["subjects"] = subjects(contactIds);
    if (subscription)
        body["subscriptionTtl"] = web::json::value::number(kSubscriptionTtlSeconds);
    network::RestRequest request(network::POST, network::Presence, path, body, label, {}, {});
    std::weak_ptr<PresenceAdapter> weak = weak_from_this();
    networkManager.get_shared()->httpRestRequest(
        request, [weak, subscription, completion](const network::RestResponse& response) {
            auto self = weak.lock();
            if (!self)
                return;
            const std::string what = subscription ? "subscribe" : "getPresence";
            if (response.errorHappened()) {
                if (subscription)
                    TELIQ_LOG(Warn, "Exception during callback from subscription request:");
                else
                    TELIQ_LOG(Warn,
                        "Exception during callback from getPresence:" + std::to_string(response.effectiveStatusCode()));
            }
            std::vector<AdapterPresence> records;
            if (!response.errorHappened() && response.dataType() == network::RestResponse::DataType::json) {
                try {
                    parseResponse(response.json(), records);
                } catch (const std::exception& e) {
                    TELIQ_LOG(Warn, "Exception during callback from " + what + ":" + e.what());
                    records.clear();
                }
            }
            // Called once whatever happened above; a completion that throws is not called again.
            try {
                completion(records, response.errorHappened());
            } catch (const std::exception& e) {
                TELIQ_LOG(Warn, "Exception during callback from " + what + ":" + e.what());
            }
        });
}

void PresenceAdapter::getPresences(const std::vector<teliq::guid>& contactIds, PresencesCallback completion)
{
    sendList("compositions", "getPresence", contactIds, false, std::move(completion));
}

void PresenceAdapter::subscribe(const std::vector<teliq::guid>& contactIds, PresencesCallback completion)
{
    sendList("subscriptions", "subscribePresence", contactIds, true, std::move(completion));
}

void PresenceAdapter::setPresence(const teliq::guid& contactId, PresenceState state, uint64_t ttl, int64_t startTime,
    std::function<void(bool)> completion)
{
    web::json::value body = web::json::value::object();
    body["subject"] = web::json::value::string(contactId.toTeliqString());
    body["eventType"] = web::json::value::string(toWireText(state));
    body["ttl"] = web::json::value::number(static_cast<uint64_t>(ttl));
    if (startTime != 0)
        body["startTime"] = web::json::value::number(static_cast<int64_t>(startTime));
    network::RestRequest request(network::POST, network::Presence, "events", body, "setPresence", {}, {});
    std::weak_ptr<PresenceAdapter> weak = weak_from_this();
    networkManager.get_shared()->httpRestRequest(request, [weak, completion](const network::RestResponse& response) {
        if (!weak.lock())
            return;
        try {
            if (response.errorHappened())
                TELIQ_LOG(Warn, "Exception during callback from setPresence:");
            completion(response.errorHappened());
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during callback from set presence:") + e.what());
        }
    });
}

void PresenceAdapter::onHalcynEventArrived(const web::json::value& event)
{
    try {
        if (!event.is_object() || !event.has_field("data") || !event.at("data").is_object())
            return;
        const auto& data = event.at("data");
        if (!data.has_field("eventType") || !data.at("eventType").is_string()
            || data.at("eventType").as_string() != "oltrin.subscription_update")
            return;
        AdapterPresence record;
        parsePresenceResponse(data, record);
        fireNotification([&record](const std::shared_ptr<IPresenceAdapterCallback>& listener) {
            listener->onPresenceUpdateArrived(record);
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}

} // namespace transport
