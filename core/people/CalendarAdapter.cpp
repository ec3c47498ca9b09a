#include "core/people/CalendarAdapter.h"

#include "core/network/RestResponse.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <limits>
#include <stdexcept>

namespace {

void takeText(const web::json::value& object, const char* key, std::string& out)
{
    if (object.has_field(key) && object.at(key).is_string())
        out = object.at(key).as_string();
}

// One person of a meeting's participant list; names and addresses may be sealed.
transport::AdapterParticipant parsePerson(const web::json::value& item)
{
    transport::AdapterParticipant p;
    std::string text;
    takeText(item, "id", text);
    if (text.empty())
        takeText(item, "entryUUID", text);
    p.id = teliq::guid(text);
    takeText(item, "displayName", p.displayName);
    takeText(item, "encryptedName", p.displayName);
    takeText(item, "email", p.email);
    takeText(item, "emailAddress", p.email);
    if (item.has_field("encryptedEmailAddress") && item.at("encryptedEmailAddress").is_string()) {
        p.email = item.at("encryptedEmailAddress").as_string();
        p.isEncrypted = true;
    }
    takeText(item, "objectType", p.objectType);
    takeText(item, "type", p.type);
    return p;
}

void parseParticipants(const web::json::value& object, std::vector<transport::AdapterParticipant>& out)
{
    const web::json::value* list = &object;
    if (object.has_field("participants"))
        list = &object.at("participants");
    else if (object.has_field("encryptedParticipants"))
        list = &object.at("encryptedParticipants");
    const web::json::value* items = nullptr;
    if (list->is_array())
        items = list;
    else if (list->is_object() && list->has_field("items") && list->at("items").is_array())
        items = &list->at("items");
    if (items) {
        for (const auto& item : items->as_array()) {
            if (item.is_object())
                out.push_back(parsePerson(item));
        }
    }
    if (object.has_field("memberships") && object.at("memberships").is_object()
        && object.at("memberships").has_field("items") && object.at("memberships").at("items").is_array()) {
        for (const auto& item : object.at("memberships").at("items").as_array()) {
            if (item.is_object())
                out.push_back(parsePerson(item));
        }
    }
}

int32_t statusOf(const network::RestResponse& response)
{
    return response.status() == 0 && response.errorHappened() ? 1503 : response.status();
}

std::string describe(const transport::AdapterMeeting& m)
{
    return m.id + ", start: " + std::to_string(m.start) + ", duration: " + std::to_string(m.durationMinutes)
        + ", organizer: " + m.organizer.toTeliqString() + ", seriesid: " + m.seriesId;
}

} // namespace

CalendarAdapter::CalendarAdapter(teliq::handle<network::INetworkManager> networkManager)
    : mNetworkManager(std::move(networkManager))
{
}

void CalendarAdapter::parseMeetingItem(const web::json::value& object, transport::AdapterMeeting& m)
{
    if (!object.is_object())
        return;
    takeText(object, "id", m.id);
    takeText(object, "seriesId", m.seriesId);
    if (object.has_field("start") && object.at("start").is_string())
        m.start = TimeUtils::toUnixEpoch(object.at("start").as_string());
    if (object.has_field("durationMinutes") && object.at("durationMinutes").is_number()
        && object.at("durationMinutes").as_number().is_int64())
        m.durationMinutes = object.at("durationMinutes").as_number().to_int64();
    if (object.has_field("organizer") && object.at("organizer").is_string())
        m.organizer = teliq::guid(object.at("organizer").as_string());
    takeText(object, "encryptionKeyUrl", m.encryptionKeyUrl);
    takeText(object, "encryptedSubject", m.encryptedSubject);
    if (object.has_field("isRecurring") && object.at("isRecurring").is_boolean())
        m.isRecurring = object.at("isRecurring").as_bool();
    takeText(object, "reminderSupportType", m.reminderSupportType);
    takeText(object, "callURI", m.callURI);
    takeText(object, "encryptedNotes", m.encryptedNotes);
    takeText(object, "encryptedLocation", m.encryptedLocation);
    if (object.has_field("encryptedParticipants"))
        parseParticipants(object, m.participants);
    if (object.has_field("links") && object.at("links").is_array()) {
        for (const auto& link : object.at("links").as_array()) {
            transport::CalendarLink entry;
            if (link.is_object()) {
                takeText(link, "href", entry.href);
                takeText(link, "rel", entry.rel);
            }
            m.links.push_back(entry);
        }
    }
    takeText(object, "conversationId", m.conversationId);
    takeText(object, "mavrelURI", m.mavrelURI);
    takeText(object, "mavrelURL", m.mavrelURL);
    takeText(object, "spaceURI", m.spaceURI);
    takeText(object, "spaceURL", m.spaceURL);
    takeText(object, "spaceMeetURL", m.spaceMeetURL);
}

void CalendarAdapter::getMeetingList(const std::string&, uint32_t offset, uint32_t max, MeetingsCallback callback)
{
    TELIQ_LOG(Debug, "Fetching meeting list");
    const std::string path = "/calendarEvents?offset=" + std::to_string(offset) + "&max=" + std::to_string(max);
    network::RestRequest request(network::GET, network::Calendar, path, web::json::value::null(), {}, {});
    std::weak_ptr<CalendarAdapter> weak = weak_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request, [weak, callback](const network::RestResponse& response) {
        if (!weak.lock())
            return;
        std::vector<transport::AdapterMeeting> meetings;
        bool failed = false;
        try {
            const bool json = response.dataType() == network::RestResponse::DataType::json;
            if (response.errorHappened() || !json) {
                TELIQ_LOG(Warn,
                    "Failed to fetch meeting list, status code: " + std::to_string(statusOf(response))
                        + ", has json: " + (json ? "1" : "0"));
                failed = true;
            } else if (response.json().is_object() && response.json().has_field("items")
                && response.json().at("items").is_array()) {
                const auto& items = response.json().at("items").as_array();
                TELIQ_LOG(Debug, "Number of meeting arrived from backend: " + std::to_string(items.size()));
                for (const auto& item : items) {
                    transport::AdapterMeeting meeting;
                    parseMeetingItem(item, meeting);
                    TELIQ_LOG(Debug,
                        "Meeting Id: " + describe(meeting) + ", reminderSupportType: " + meeting.reminderSupportType);
                    meetings.push_back(std::move(meeting));
                }
            }
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during callback from getting meetings: ") + e.what());
            meetings.clear();
            failed = true;
        }
        // Called once: a callback that throws is not called a second time.
        try {
            callback(meetings, failed);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during callback from getting meetings: ") + e.what());
        }
    });
}

void CalendarAdapter::getMeeting(const teliq::guid& id, MeetingCallback callback)
{
    TELIQ_LOG(Debug, "Fetching meeting by id: " + id.toTeliqString());
    network::RestRequest request(
        network::GET, network::Calendar, "/calendarEvents/" + id.toTeliqString(), web::json::value::null(), {}, {});
    std::weak_ptr<CalendarAdapter> weak = weak_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request, [weak, callback](const network::RestResponse& response) {
        if (!weak.lock())
            return;
        transport::AdapterMeeting meeting;
        bool failed = false;
        try {
            const bool json = response.dataType() == network::RestResponse::DataType::json;
            if (response.errorHappened() || !json) {
                TELIQ_LOG(Warn,
                    "Failed to fetch meeting, status code: " + std::to_string(statusOf(response))
                        + ", has json: " + (json ? "1" : "0"));
                failed = true;
            } else {
                parseMeetingItem(response.json(), meeting);
            }
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during callback from getting meeting: ") + e.what());
            meeting = transport::AdapterMeeting();
            failed = true;
        }
        try {
            callback(meeting, failed);
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception during callback from getting meeting: ") + e.what());
        }
    });
}

void CalendarAdapter::onHalcynEventArrived(const web::json::value& event)
{
    try {
        TELIQ_LOG(Debug, "Calendar event has arrived.");
        if (!event.is_object() || !event.has_field("data"))
            return;
        const auto& data = event.at("data");
        if (!data.is_object() || !data.has_field("eventType") || !data.at("eventType").is_string())
            return;
        const std::string type = data.at("eventType").as_string();
        if (type != "calendar.meeting.create" && type != "calendar.meeting.delete"
            && type != "calendar.meeting.update") {
            TELIQ_LOG(Warn, "Found incoming calendar event with unkown type: " + type);
            return;
        }
        if (!data.has_field("calendarMeetingExternal")) {
            TELIQ_LOG(Warn, "Haven't found calendarMeetingExternal field in the JSON");
            return;
        }
        transport::AdapterMeeting meeting;
        parseMeetingItem(data.at("calendarMeetingExternal"), meeting);
        TELIQ_LOG(Debug, "Calendar event has arrived with type: " + type + " and with id: " + describe(meeting));
        fireNotification([&type, &meeting](const std::shared_ptr<ICalendarAdapterCallback>& listener) {
            if (type == "calendar.meeting.create")
                listener->onMeetingArrived(meeting);
            else if (type == "calendar.meeting.update")
                listener->onMeetingChanged(meeting);
            else
                listener->onMeetingRemoved(meeting);
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}
