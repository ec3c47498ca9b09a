// Calendar meetings ("Meeting") and their invitees ("CalendarParticipant").
#include "core/store/DataWarehouse.h"

#include "core/model/Contact.h"
#include "core/model/Meeting.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/DataWarehouseRows_p.h"

#include <map>

namespace {
// Meetings that started more than this long ago are not loaded.
constexpr int64_t kMeetingLookBackMs = 604800000; // seven days

std::string reminderText(model::CalendarReminderSupportType type)
{
    switch (type) {
    case model::REMINDER_CLIENT:
        return "CLIENT";
    case model::REMINDER_SERVICE:
        return "SERVICE";
    case model::REMINDER_NONE:
        break;
    }
    return "NONE";
}

model::CalendarReminderSupportType reminderType(const std::string& text)
{
    if (text == "CLIENT")
        return model::REMINDER_CLIENT;
    if (text == "SERVICE")
        return model::REMINDER_SERVICE;
    return model::REMINDER_NONE;
}

std::string responseText(int32_t response)
{
    switch (response) {
    case model::RESPONSE_ACCEPTED:
        return "ACCEPTED";
    case model::RESPONSE_DECLINED:
        return "DECLINED";
    case model::RESPONSE_TENTATIVE:
        return "TENTATIVE";
    default:
        return "WAIT_FOR_RESPONSE";
    }
}

int32_t responseType(const std::string& text)
{
    if (text == "ACCEPTED")
        return model::RESPONSE_ACCEPTED;
    if (text == "DECLINED")
        return model::RESPONSE_DECLINED;
    if (text == "TENTATIVE")
        return model::RESPONSE_TENTATIVE;
    return model::RESPONSE_NONE;
}
} // namespace

void DataWarehouse::storeMeetingListAsync(const std::vector<std::shared_ptr<model::Meeting>>& meetings)
{
    if (meetings.empty())
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(meetings.size());
    for (const auto& meeting : meetings) {
        if (!meeting)
            continue;
        rows.push_back({
            {names.MEETING_ID, meeting->meetingId.toTeliqString()},
            {names.SERIES_ID, meeting->seriesId},
            {names.START_TIME, meeting->startTime},
            {names.DURATION, meeting->duration},
            {names.RECURRING, meeting->recurring ? 1 : 0},
            {names.REMINDER_SUPPORT_TYPE, reminderText(meeting->reminderSupportType)},
            {names.ORGANIZER, meeting->organizerId.toTeliqString()},
            {names.SUBJECT, meeting->getSubject()},
            {names.NOTES, meeting->getNotes()},
            {names.LOCATION, meeting->getLocation()},
            {names.DECRYPTED, meeting->isDecrypted.load() ? 1 : 0},
            {names.ENCRYPTION_KEY, meeting->encryptionKey},
            {names.CALL_URI, meeting->callUri},
            {names.CONVERSATION_ID, meeting->conversationId.toTeliqString()},
            {names.MAVREL_URI, meeting->meetingServiceUri},
            {names.MAVREL_URL, meeting->meetingServiceUrl},
            {names.SPACE_URI, meeting->spaceUri},
            {names.SPACE_URL, meeting->spaceUrl},
            {names.SPACE_MEET_URL, meeting->spaceMeetingUrl},
        });
    }
    insertRowsAsync(names.Meeting, std::move(rows));
}

void DataWarehouse::removeMeetingAsync(const teliq::guid& meetingId)
{
    auto db = mUserDB.load();
    if (!db)
        return;
    db->deleteFromDatabase(
        names.Meeting, {{{names.MEETING_ID, meetingId.toTeliqString(), DatabaseWrapper::Equal}}}, nullptr, true);
}

void DataWarehouse::storeCalendarParticipantsAync(
    const std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::CalendarParticipant>>>>& invitees)
{
    DatabaseWrapper::IDBWrapper::Rows rows;
    for (const auto& [meetingId, participants] : invitees) {
        const std::string meeting = meetingId.toTeliqString();
        for (const auto& participant : participants) {
            if (!participant || !participant->contact || participant->contact->getId().isNull())
                continue;
            rows.push_back({
                {names.MEETING_ID, meeting},
                {names.ACTOR_UUID, participant->contact->getId().toTeliqString()},
                {names.RESPONSE_TYPE, responseText(participant->response)},
                {names.PARTICIPANT_TYPE, participant->participantType},
            });
        }
    }
    insertRowsAsync(names.CalendarParticipant, std::move(rows));
}

void DataWarehouse::getMeetingListAsync(
    std::function<void(const std::vector<std::shared_ptr<model::Meeting>>&)> callback)
{
    auto db = mUserDB.load();
    if (!db) {
        callback({});
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "getMeetingListAsync",
        [weakSelf, callback = std::move(callback)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Every read answers, also when it finds nothing.
            callback(self->getMeetingListSync());
        },
        NORMAL, GENERAL_TASK);
}

std::vector<std::shared_ptr<model::Meeting>> DataWarehouse::getMeetingListSync()
{
    std::vector<std::shared_ptr<model::Meeting>> meetings;
    auto db = mUserDB.load();
    if (!db)
        return meetings;
    const int64_t cutoff = static_cast<int64_t>(TimeUtils::getNowUTC()) - kMeetingLookBackMs;
    DatabaseWrapper::IDBWrapper::WhereList where;
    if (cutoff >= 0)
        where.emplace_back(names.START_TIME, cutoff, DatabaseWrapper::GreaterThan);
    auto results = db->_fetchFromDatabase(names.Meeting, where, 0, "", false);
    DataWarehouseRows::Reader rows(results);
    if (rows.empty())
        return meetings;

    const int meetingIdColumn = rows.column(names.MEETING_ID);
    const int seriesColumn = rows.column(names.SERIES_ID);
    const int startColumn = rows.column(names.START_TIME);
    const int durationColumn = rows.column(names.DURATION);
    const int recurringColumn = rows.column(names.RECURRING);
    const int reminderColumn = rows.column(names.REMINDER_SUPPORT_TYPE);
    const int organizerColumn = rows.column(names.ORGANIZER);
    const int subjectColumn = rows.column(names.SUBJECT);
    const int notesColumn = rows.column(names.NOTES);
    const int locationColumn = rows.column(names.LOCATION);
    const int decryptedColumn = rows.column(names.DECRYPTED);
    const int keyColumn = rows.column(names.ENCRYPTION_KEY);
    const int callUriColumn = rows.column(names.CALL_URI);
    const int conversationColumn = rows.column(names.CONVERSATION_ID);
    const int serviceUriColumn = rows.column(names.MAVREL_URI);
    const int serviceUrlColumn = rows.column(names.MAVREL_URL);
    const int spaceUriColumn = rows.column(names.SPACE_URI);
    const int spaceUrlColumn = rows.column(names.SPACE_URL);
    const int spaceMeetColumn = rows.column(names.SPACE_MEET_URL);

    std::map<teliq::guid, std::shared_ptr<model::Meeting>> byId;
    meetings.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        auto meeting = std::make_shared<model::Meeting>(rows.id(row, meetingIdColumn), rows.takeText(row, seriesColumn),
            rows.integer(row, startColumn), rows.integer(row, durationColumn), rows.flag(row, recurringColumn),
            reminderType(rows.text(row, reminderColumn)), rows.id(row, organizerColumn), rows.takeText(row, keyColumn),
            rows.takeText(row, callUriColumn), rows.id(row, conversationColumn), rows.takeText(row, serviceUriColumn),
            rows.takeText(row, serviceUrlColumn), rows.takeText(row, spaceUriColumn),
            rows.takeText(row, spaceUrlColumn), rows.takeText(row, spaceMeetColumn), rows.takeText(row, subjectColumn),
            rows.takeText(row, notesColumn), rows.takeText(row, locationColumn));
        meeting->isDecrypted = rows.flag(row, decryptedColumn);
        meetings.push_back(meeting);
        byId[meeting->meetingId] = meeting;
    }

    auto inviteeResults = db->_fetchFromDatabase(names.CalendarParticipant, {}, 0, "", false);
    DataWarehouseRows::Reader invitees(inviteeResults);
    const int inviteeMeetingColumn = invitees.column(names.MEETING_ID);
    const int actorColumn = invitees.column(names.ACTOR_UUID);
    const int responseColumn = invitees.column(names.RESPONSE_TYPE);
    const int typeColumn = invitees.column(names.PARTICIPANT_TYPE);
    for (size_t row = 0; row < invitees.size(); ++row) {
        auto contact = findOrCreateContact(invitees.id(row, actorColumn));
        auto participant = std::make_shared<model::CalendarParticipant>(
            std::move(contact), responseType(invitees.text(row, responseColumn)), invitees.takeText(row, typeColumn));
        auto found = byId.find(invitees.id(row, inviteeMeetingColumn));
        if (found == byId.end()) {
            TELIQ_LOG(Warn,
                "Found participants for meeting " + invitees.text(row, inviteeMeetingColumn)
                    + " without a matching meeting.");
            continue;
        }
        found->second->participantLookup.push_back(participant);
        found->second->participants.push_back(std::move(participant));
    }
    return meetings;
}
