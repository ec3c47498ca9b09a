#include "core/conversation/view/MeetingUtils.h"

#include "core/model/IContactService.h"
#include "core/model/Meeting.h"
#include "core/people/ICalendarService.h"
#include "core/richtext/Markdown.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <vector>

namespace MeetingUtils {

namespace {

template <class T> std::shared_ptr<T> alive(const teliq::handle<T>& service)
{
    return std::weak_ptr<T>(service).lock();
}

} // namespace

void formatNotesIntoHtml(const std::string& notes, std::string& html)
{
    // markdown2Html keeps written markup as text, but the notes are someone
    // else's words: the rich-text cleaner decides what markup stays.
    RichTextTransformer cleaner(nullptr);
    html = cleaner.processContent(markdown2Html(notes), false);
}

void createTelemetryNode(teliq::handle<ITelemetryService> telemetry)
{
    auto service = telemetry.get_shared();
    auto node = service->createEmptyNode();
    if (!node)
        return;
    node->attachBoolean(GeneralMeetingInfoMetrics_MeetingInteraction, false);
    for (const auto* key : {&GeneralMeetingInfoMetrics_MeetingViews,
             &GeneralMeetingInfoMetrics_MeetingListEntrySelected, &GeneralMeetingInfoMetrics_MeetingListMeetingButton,
             &GeneralMeetingInfoMetrics_MeetingListMeetingCount, &GeneralMeetingInfoMetrics_JoinFromMeetingInputBox,
             &GeneralMeetingInfoMetrics_JoinFromMeetingRecent, &GeneralMeetingInfoMetrics_JoinFromMeetingStart,
             &GeneralMeetingInfoMetrics_JoinFromMeetingDetailsAgendaLink})
        node->attachInteger(*key, 0);
    service->introduceEvent(GeneralMeetingInfoMetrics_recordName, std::string(), node, "calendar_general",
        model::TelemetryMetricCategory::NONE);
}

void addMeetingDetailsTelemetry(
    teliq::handle<ITelemetryService> telemetry, teliq::handle<ICalendarService> calendar, const teliq::guid& meetingId)
{
    auto service = telemetry.get_shared();
    auto node = service->createEmptyNode();
    if (!node)
        return;
    auto meeting = calendar.get_shared()->getMeeting(meetingId);
    if (!meeting)
        return;
    const auto participantCount = static_cast<int>(meeting->participants.size());
    node->attachInteger("participant_count", participantCount);
    // Seconds, although the key says minutes: the telemetry backend reads it so.
    node->attachInteger("duration_minutes", static_cast<int>(meeting->duration * 60));
    service->sendEvent(node, "meeting_details", model::TelemetryMetricCategory::NONE, false, true, true, false);
}

bool crossLaunchBrowser(
    teliq::handle<ICoreFramework> core, const teliq::guid& /*callId*/, const teliq::guid& meetingId, std::string& url)
{
    if (meetingId.isNull())
        return false;
    auto calendar = alive(core.get_shared()->getCalendarService());
    if (!calendar)
        return false;
    auto meeting = calendar->getMeeting(meetingId);
    if (!meeting)
        return false;
    if (meeting->meetingServiceUrl.empty() || !meeting->meetingServiceUri.empty() || !meeting->spaceUri.empty()
        || !meeting->spaceUrl.empty() || !meeting->spaceMeetingUrl.empty() || !meeting->conversationId.isNull())
        return false;
    TELIQ_LOG(Debug, "Opening mavrel pmr site on browser for meetingId: [" + meetingId.toTeliqString() + "]");
    url = meeting->meetingServiceUrl;
    return true;
}

std::shared_ptr<model::Meeting> createFakeMeetingAndCallForCoachmarks(
    const teliq::handle<ICoreFramework>& core, const std::string& name, const std::string& location)
{
    auto framework = core.get_shared();
    auto calendar = alive(framework->getCalendarService());
    if (!calendar)
        return nullptr;
    auto contacts = alive(framework->getContactService());
    if (!contacts)
        return nullptr;
    const teliq::guid id = teliq::guid::generateGuid();
    auto meeting = std::make_shared<model::Meeting>(id, id.toTeliqString(), TimeUtils::getNowUTC(), 30, false,
        model::REMINDER_CLIENT, contacts->getSelfContactId(), "decryption key", "call uri", teliq::guid(), "Empty call",
        "Empty call", std::string(), std::string(), std::string(), name, "none", location);
    meeting->isDecrypted = true;
    calendar->addMeetingListToModel({meeting}, false, false);
    return meeting;
}

void removeFakeMeetingAndCallForCoachmarks(const teliq::handle<ICoreFramework>& core, const teliq::guid& meetingId)
{
    if (auto calendar = alive(core.get_shared()->getCalendarService()))
        calendar->removeMeetingFromModel(meetingId);
}

} // namespace MeetingUtils
