// A calendar meeting and its invitees, as the calendar service keeps them and
// the local store persists them. Subject, notes and location may be replaced
// after decryption on another thread and are guarded by the meeting's mutex.
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace model {

class Contact;

// Who reminds the user of the meeting; stored as "NONE", "SERVICE", "CLIENT".
enum CalendarReminderSupportType : int32_t {
    REMINDER_NONE = 0,
    REMINDER_SERVICE = 1,
    REMINDER_CLIENT = 2,
};

// An invitee's answer; stored as "WAIT_FOR_RESPONSE", "ACCEPTED", "DECLINED", "TENTATIVE".
enum CalendarResponseType : int32_t {
    RESPONSE_NONE = 0,
    RESPONSE_ACCEPTED = 1,
    RESPONSE_DECLINED = 2,
    RESPONSE_TENTATIVE = 3,
};

struct CalendarParticipant {
    CalendarParticipant(std::shared_ptr<Contact> contact_, int32_t response_, std::string participantType_)
        : contact(std::move(contact_))
        , response(response_)
        , participantType(std::move(participantType_))
    {
    }

    std::shared_ptr<Contact> contact;
    // A CalendarResponseType value.
    int32_t response = RESPONSE_NONE;
    std::string participantType;
};

class Meeting {
public:
    Meeting(teliq::guid meetingId_, std::string seriesId_, int64_t startTime_, int64_t duration_, bool recurring_,
        CalendarReminderSupportType reminderSupportType_, teliq::guid organizerId_, std::string encryptionKey_,
        std::string callUri_, teliq::guid conversationId_, std::string meetingServiceUri_,
        std::string meetingServiceUrl_, std::string spaceUri_, std::string spaceUrl_, std::string spaceMeetingUrl_,
        std::string subject, std::string notes, std::string location)
        : meetingId(meetingId_)
        , seriesId(std::move(seriesId_))
        , startTime(startTime_)
        , duration(duration_)
        , recurring(recurring_)
        , reminderSupportType(reminderSupportType_)
        , organizerId(organizerId_)
        , encryptionKey(std::move(encryptionKey_))
        , callUri(std::move(callUri_))
        , conversationId(conversationId_)
        , meetingServiceUri(std::move(meetingServiceUri_))
        , meetingServiceUrl(std::move(meetingServiceUrl_))
        , spaceUri(std::move(spaceUri_))
        , spaceUrl(std::move(spaceUrl_))
        , spaceMeetingUrl(std::move(spaceMeetingUrl_))
        , mSubject(std::move(subject))
        , mNotes(std::move(notes))
        , mLocation(std::move(location))
    {
    }

    std::string getSubject() const
    {
        std::lock_guard lock(mMutex);
        return mSubject;
    }
    std::string getNotes() const
    {
        std::lock_guard lock(mMutex);
        return mNotes;
    }
    std::string getLocation() const
    {
        std::lock_guard lock(mMutex);
        return mLocation;
    }
    void setDecryptedTexts(std::string subject, std::string notes, std::string location)
    {
        std::lock_guard lock(mMutex);
        mSubject = std::move(subject);
        mNotes = std::move(notes);
        mLocation = std::move(location);
    }

    const teliq::guid meetingId;
    const std::string seriesId;
    const int64_t startTime; // milliseconds since 1970
    const int64_t duration;
    const bool recurring;
    const CalendarReminderSupportType reminderSupportType;
    const teliq::guid organizerId;
    const std::string encryptionKey;
    const std::string callUri;
    const teliq::guid conversationId;
    const std::string meetingServiceUri;
    const std::string meetingServiceUrl;
    const std::string spaceUri;
    const std::string spaceUrl;
    const std::string spaceMeetingUrl;

    std::atomic<bool> isDecrypted{false};
    // Set while a decryption of this record runs; stays set after a failed key request.
    std::atomic<bool> decryptionInProgress{false};
    // Listeners have heard of this record's arrival.
    std::atomic<bool> arrivalNotified{false};
    // Filled by their owner before the meeting is shared.
    std::vector<std::shared_ptr<CalendarParticipant>> participants;
    std::vector<std::shared_ptr<CalendarParticipant>> participantLookup;

private:
    mutable std::mutex mMutex;
    std::string mSubject;
    std::string mNotes;
    std::string mLocation;
};

} // namespace model
