// What the calendar and calling bridges need around meetings: notes as HTML,
// the meetings views' telemetry record, a meeting's personal-room web link,
// and the placeholder meeting the first-run coach marks point at. Stateless;
// each function reaches the core through the handles it is given.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class ICoreFramework;
class ITelemetryService;
class ICalendarService;

namespace model {
class Meeting;
}

// The meetings views' telemetry record and the keys they count into.
inline const std::string GeneralMeetingInfoMetrics_recordName = "general_meeting_information";
inline const std::string GeneralMeetingInfoMetrics_MeetingInteraction = "meeting_interaction";
inline const std::string GeneralMeetingInfoMetrics_MeetingViews = "meeting_views";
inline const std::string GeneralMeetingInfoMetrics_MeetingListEntrySelected = "meetinglist_entry_selected";
inline const std::string GeneralMeetingInfoMetrics_MeetingListMeetingButton = "meetinglist_meeting_button";
inline const std::string GeneralMeetingInfoMetrics_MeetingListMeetingCount = "meetinglist_meeting_count";
inline const std::string GeneralMeetingInfoMetrics_JoinFromMeetingInputBox = "join_from_meeting_input_box";
inline const std::string GeneralMeetingInfoMetrics_JoinFromMeetingRecent = "join_from_meeting_recent";
inline const std::string GeneralMeetingInfoMetrics_JoinFromMeetingStart = "join_from_meeting_start";
inline const std::string GeneralMeetingInfoMetrics_JoinFromMeetingDetailsAgendaLink
    = "join_from_meeting_details_agenda_link";

namespace MeetingUtils {

// Replaces html by the notes' markdown as HTML, cleaned as message rich text
// is: meeting notes come from other people's calendars.
void formatNotesIntoHtml(const std::string& notes, std::string& html);

// Opens the meetings views' record with every count at zero.
void createTelemetryNode(teliq::handle<ITelemetryService> telemetry);

// Sends one "meeting_details" event with the meeting's size; nothing for an
// unknown meeting.
void addMeetingDetailsTelemetry(
    teliq::handle<ITelemetryService> telemetry, teliq::handle<ICalendarService> calendar, const teliq::guid& meetingId);

// True, with url set, when the meeting's only link is its personal-room web
// link and it belongs to no room; url is untouched otherwise. A null meeting
// id would be taken from the call: this core has no call model yet, so it
// gives false.
bool crossLaunchBrowser(
    teliq::handle<ICoreFramework> core, const teliq::guid& callId, const teliq::guid& meetingId, std::string& url);

// Adds a meeting that starts now, organised by the user and never decrypted,
// to the calendar model; null when the calendar or contact service is gone.
std::shared_ptr<model::Meeting> createFakeMeetingAndCallForCoachmarks(
    const teliq::handle<ICoreFramework>& core, const std::string& name, const std::string& location);
void removeFakeMeetingAndCallForCoachmarks(const teliq::handle<ICoreFramework>& core, const teliq::guid& meetingId);

} // namespace MeetingUtils
