#include "core/people/CalendarService.h"

#include "core/encryption/ErrorCodes.h"
#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/model/Contact.h"
#include "core/model/EncryptionKey.h"
#include "core/network/NetworkEvent.h"
#include "core/people/CalendarAdapter.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimeUtils.h"

namespace {

teliq::guid guidOrNull(const std::string& text)
{
    try {
        return teliq::guid(text);
    } catch (...) {
        return teliq::guid();
    }
}

model::CalendarReminderSupportType reminderType(const std::string& text)
{
    if (text == "SERVICE")
        return model::REMINDER_SERVICE;
    if (text == "CLIENT")
        return model::REMINDER_CLIENT;
    return model::REMINDER_NONE;
}

std::vector<teliq::guid> idsOf(const std::vector<std::shared_ptr<model::Meeting>>& meetings)
{
    std::vector<teliq::guid> ids;
    ids.reserve(meetings.size());
    for (const auto& meeting : meetings)
        ids.push_back(meeting->meetingId);
    return ids;
}

} // namespace

CalendarService::CalendarService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

void CalendarService::initService()
{
    mAdapter = createAdapterInstance();
    mModel = createModelInstance();
    auto core = mCoreFramework.get_shared();
    mContactService = core->getContactService();
    mNetworkManager = core->getNetworkManager();
    mEncryptionService = core->getEncryptionService();
    mAdapter->registerCallback(std::static_pointer_cast<ICalendarAdapterCallback>(shared_from_this()));
}

std::shared_ptr<ICalendarAdapter> CalendarService::createAdapterInstance()
{
    auto network = mCoreFramework.get_shared()->getNetworkManager();
    auto adapter = std::make_shared<CalendarAdapter>(network);
    network.get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(adapter), {"calendar"});
    return adapter;
}

std::shared_ptr<model::CalendarModel> CalendarService::createModelInstance()
{
    return std::make_shared<model::CalendarModel>(mCoreFramework.get_shared()->getDataWarehouse());
}

void CalendarService::onDatabaseInitializationComplete(DatabaseInitializationState state)
{
    if (static_cast<int>(state) != 1)
        return;
    std::weak_ptr<CalendarService> weak = shared_from_this();
    mModel->getMeetingsFromPersistency([weak](const std::vector<std::shared_ptr<model::Meeting>>& meetings) {
        auto self = weak.lock();
        if (!self)
            return;
        TELIQ_LOG(
            Warn, "Deserialised meetings from persistency, number of meetings: " + std::to_string(meetings.size()));
        self->addMeetingListToModel(meetings, false, false);
    });
}

void CalendarService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args)
{
    if (event != HalcynConnectionRestored)
        return;
    if (args & NetworkEventArgsFlags::CalendarBuffered) {
        TELIQ_LOG(Warn, "Skipping catching up on calendar as Halcyn is buffered.");
        return;
    }
    syncMeetingList();
}

std::vector<std::shared_ptr<model::Meeting>> CalendarService::getMeetingList()
{
    return mModel->getMeetingList();
}

std::shared_ptr<model::Meeting> CalendarService::getMeeting(const teliq::guid& id)
{
    return mModel->getMeetingById(id);
}

std::shared_ptr<model::Meeting> CalendarService::getMeetingFromSeriesId(const std::string& seriesId, int64_t startTime)
{
    for (const auto& meeting : mModel->getMeetingList())
        if (meeting->seriesId == seriesId && meeting->startTime == startTime)
            return meeting;
    return nullptr;
}

void CalendarService::syncMeetingList()
{
    {
        std::lock_guard lock(mSyncMutex);
        if (mIsSyncing) {
            TELIQ_LOG(Warn, "Already syncing meetings, ignore subsequent syncing request.");
            return;
        }
        mIsSyncing = true;
    }
    const int64_t mark = mModel->getMeetingsHighWaterMark();
    std::string since;
    if (mark != 0) {
        TELIQ_LOG(Warn, "Syncing meetings since high watermark: " + std::to_string(mark));
        since = TimeUtils::fromUnixEpochToZulu(mark);
    }
    fetchMeetingList(since, 0, {});
}

void CalendarService::endSync()
{
    std::lock_guard lock(mSyncMutex);
    mIsSyncing = false;
}

void CalendarService::fetchMeetingList(
    const std::string& since, uint32_t offset, std::vector<transport::AdapterMeeting> gathered)
{
    if (offset > pageSize * maxPages) {
        TELIQ_LOG(
            Error, "Seems like we are in an infinite loop, failsafe terminating, offset: " + std::to_string(offset));
        // Keep what was gathered, but it is not the whole list: remove nothing
        // and leave the high-water mark where it was.
        mergeArrived(gathered, true, false);
        endSync();
        return;
    }
    std::weak_ptr<CalendarService> weak = shared_from_this();
    mAdapter->getMeetingList(since, offset, pageSize,
        [weak, since, offset, gathered](const std::vector<transport::AdapterMeeting>& page, bool failed) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            if (failed) {
                TELIQ_LOG(Error, "Failed to sync meeting list, offset: " + std::to_string(offset));
                self->endSync();
                return;
            }
            TELIQ_LOG(Info, "Success when fetching meeting list, offset: " + std::to_string(offset));
            gathered.insert(gathered.end(), page.begin(), page.end());
            if (page.size() == self->pageSize) {
                self->fetchMeetingList(since, offset + self->pageSize, std::move(gathered));
                return;
            }
            self->onMeetingListArrived(gathered, true);
            // The mark moves only once the whole list is in the model.
            self->mModel->setMeetingsHighWaterMark(TimeUtils::getNowUTC() - self->highWaterMarkLag);
            self->endSync();
        });
}

void CalendarService::onMeetingListArrived(const std::vector<transport::AdapterMeeting>& meetings, bool fromSync)
{
    mergeArrived(meetings, fromSync, fromSync);
}

void CalendarService::mergeArrived(
    const std::vector<transport::AdapterMeeting>& records, bool fromSync, bool removeMissing)
{
    TELIQ_LOG(Info,
        "Number of meetings arrived: " + std::to_string(records.size()) + ", from sync: " + (fromSync ? "1" : "0"));
    auto contacts = mContactService.get_shared();
    std::vector<std::shared_ptr<model::Meeting>> meetings;
    meetings.reserve(records.size());
    for (const auto& record : records) {
        auto meeting = std::make_shared<model::Meeting>(guidOrNull(record.id), record.seriesId, record.start,
            record.durationMinutes, record.isRecurring, reminderType(record.reminderSupportType), record.organizer,
            record.encryptionKeyUrl, record.callURI, guidOrNull(record.conversationId), record.mavrelURI,
            record.mavrelURL, record.spaceURI, record.spaceURL, record.spaceMeetURL, record.encryptedSubject,
            record.encryptedNotes, record.encryptedLocation);
        std::vector<std::shared_ptr<model::CalendarParticipant>> participants;
        for (const auto& participant : record.participants) {
            auto contact = contacts->getContact(participant.id, false);
            if (contact && contact->isPlaceholder && !participant.isEncrypted)
                contacts->createOrUpdateContacts({participant}, true);
            participants.push_back(std::make_shared<model::CalendarParticipant>(
                contact, model::RESPONSE_NONE, participant.callParticipantType));
        }
        meeting->participants = participants;
        meeting->participantLookup = participants;
        meetings.push_back(meeting);
        decryptMeeting(meeting);
    }
    addMeetingListToModel(meetings, true, removeMissing);
}

void CalendarService::addMeetingListToModel(
    const std::vector<std::shared_ptr<model::Meeting>>& meetings, bool persist, bool removeMissing)
{
    if (meetings.empty())
        return;
    auto result = mModel->addMeetingList(meetings, persist);
    if (!result.added.empty()) {
        for (const auto& meeting : result.added)
            meeting->arrivalNotified = true;
        const auto ids = idsOf(result.added);
        fireNotification(
            [&](const std::shared_ptr<ICalendarServiceCallback>& listener) { listener->onMeetingsArrived(ids); });
    }
    if (!result.updated.empty())
        notifyOnMeetingsChanged(result.updated, false);
    if (!result.missing.empty() && removeMissing) {
        for (const auto& meeting : result.missing)
            mModel->removeMeeting(meeting->meetingId);
        notifyOnMeetingsRemoved(result.missing);
    }
}

void CalendarService::removeMeetingFromModel(const teliq::guid& id)
{
    auto meeting = getMeeting(id);
    if (!meeting)
        return;
    mModel->removeMeeting(id);
    notifyOnMeetingsRemoved({meeting});
}

void CalendarService::requestPreviouslyUnseenMeeting(const teliq::guid& id)
{
    TELIQ_LOG(Warn, "Requesting previously unseen meeting with ID " + id.toTeliqString());
    {
        std::lock_guard lock(mPendingMutex);
        if (!mPendingUnseenMeetingIds.insert(id).second) {
            TELIQ_LOG(Info,
                "Ignoring request for an unknown meeting with ID " + id.toTeliqString()
                    + ", as we are already in the process of fetchign that convo.");
            return;
        }
    }
    std::weak_ptr<CalendarService> weak = shared_from_this();
    mAdapter->getMeeting(id, [weak, id](const transport::AdapterMeeting& record, bool failed) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mPendingMutex);
            self->mPendingUnseenMeetingIds.erase(id);
        }
        if (failed) {
            TELIQ_LOG(Error, "Failed to fetch information about previously unseen meeting: " + id.toTeliqString());
            return;
        }
        TELIQ_LOG(Warn, "meeting " + record.id + " has been successfully fetched.");
        self->onMeetingListArrived({record}, false);
    });
}

bool CalendarService::isCalendarServiceEnabled()
{
    auto core = mCoreFramework.get_shared();
    if (StringUtils::toBool(core->getValue("ferrok-cal", nullptr)))
        return true;
    return StringUtils::toBool(core->getValue("ferrok-gcal", nullptr));
}

bool CalendarService::isCalendarUIEnabled()
{
    auto core = mCoreFramework.get_shared();
    for (const char* key : {"desktop-calendar-ui", "desktop-calendar-ui-eft", "desktop-calendar-ui-gold"})
        if (StringUtils::toBool(core->getValue(key, nullptr)))
            return true;
    return false;
}

void CalendarService::onMeetingArrived(const transport::AdapterMeeting& meeting)
{
    onMeetingListArrived({meeting}, false);
}

void CalendarService::onMeetingChanged(const transport::AdapterMeeting& meeting)
{
    onMeetingListArrived({meeting}, false);
}

void CalendarService::onMeetingRemoved(const transport::AdapterMeeting& meeting)
{
    const auto id = guidOrNull(meeting.id);
    mModel->removeMeeting(id);
    notifyOnMeetingRemoved(id);
}

void CalendarService::notifyOnMeetingsChanged(
    const std::vector<std::shared_ptr<model::Meeting>>& meetings, bool onlyAfterArrival)
{
    std::vector<teliq::guid> ids;
    for (const auto& meeting : meetings) {
        if (onlyAfterArrival && !meeting->arrivalNotified)
            continue;
        meeting->arrivalNotified = true;
        ids.push_back(meeting->meetingId);
    }
    if (!ids.empty())
        fireNotification(
            [&](const std::shared_ptr<ICalendarServiceCallback>& listener) { listener->onMeetingsChanged(ids); });
}

void CalendarService::notifyOnMeetingsRemoved(const std::vector<std::shared_ptr<model::Meeting>>& meetings)
{
    if (meetings.empty())
        return;
    const auto ids = idsOf(meetings);
    fireNotification(
        [&](const std::shared_ptr<ICalendarServiceCallback>& listener) { listener->onMeetingsRemoved(ids); });
}

void CalendarService::notifyOnMeetingRemoved(const teliq::guid& id)
{
    fireNotification(
        [&](const std::shared_ptr<ICalendarServiceCallback>& listener) { listener->onMeetingsRemoved({id}); });
}

void CalendarService::decryptMeeting(const teliq::guid& id)
{
    if (id.isNull())
        return;
    if (auto meeting = mModel->getMeetingById(id))
        decryptMeeting(meeting);
}

void CalendarService::decryptMeeting(const std::shared_ptr<model::Meeting>& meeting)
{
    if (meeting->decryptionInProgress || meeting->isDecrypted)
        return;
    if (meeting->decryptionInProgress.exchange(true))
        return;
    TELIQ_LOG(Warn, "Attempting to decrypted meeting with ID: " + meeting->meetingId.toTeliqString());
    auto encryption = mEncryptionService.get_shared();
    std::weak_ptr<CalendarService> weak = shared_from_this();
    const std::string keyUrl = meeting->encryptionKey;
    encryption->getEncryptionToken(
        keyUrl,
        [weak, meeting, keyUrl](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (result.isError || result.errorCode != 0 || !key) {
                TELIQ_LOG(Private,
                    "Unable to decrypt meeting, failed to retrieve encryption key: " + keyUrl
                        + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                return;
            }
            auto encryption = self->mEncryptionService.get_shared();
            bool ok = true;
            auto open = [&](const std::string& cipher) {
                std::string plain;
                if (encryption->decryptString(cipher, key, plain))
                    return plain;
                ok = false;
                return cipher;
            };
            auto subject = open(meeting->getSubject());
            auto notes = open(meeting->getNotes());
            auto location = open(meeting->getLocation());
            meeting->setDecryptedTexts(std::move(subject), std::move(notes), std::move(location));
            TELIQ_LOG(Warn,
                "Decrypted meeting with ID: " + meeting->meetingId.toTeliqString()
                    + ", decryption suceeded: " + (ok ? "true" : "false"));
            meeting->isDecrypted = ok;
            // A record the model does not hold yet is stored and reported by
            // its arrival; one the model no longer holds stays removed.
            if (self->mModel->getMeetingById(meeting->meetingId))
                self->mModel->addMeetingList({meeting}, true);
            self->notifyOnMeetingsChanged({meeting}, true);
            self->decryptParticipants(meeting, key, encryption);
            meeting->decryptionInProgress = false;
        },
        std::string());
}

void CalendarService::decryptParticipants(const std::shared_ptr<model::Meeting>& meeting,
    const std::shared_ptr<model::EncryptionKey>& key, const std::shared_ptr<IEncryptionService>& encryption)
{
    TELIQ_LOG(Info, "Decrypting and updating participant's item");
    std::vector<transport::AdapterParticipant> decrypted;
    for (const auto& participant : meeting->participants) {
        const auto& contact = participant->contact;
        if (!contact || !contact->isEncrypted)
            continue;
        std::string name;
        std::string email;
        if (!encryption->decryptString(contact->getDisplayName(), key, name))
            continue;
        if (!encryption->decryptString(contact->getEmail(), key, email))
            continue;
        transport::AdapterParticipant entry;
        entry.id = contact->getId();
        entry.displayName = name;
        entry.email = email;
        entry.isEncrypted = false;
        decrypted.push_back(entry);
    }
    if (decrypted.empty())
        return;
    auto contacts = mContactService.get_shared();
    for (const auto& entry : decrypted) {
        auto contact = contacts->getContact(entry.id, false);
        if (contact && contact->isPlaceholder)
            contacts->createOrUpdateContacts({entry}, true);
    }
    const auto meetingId = meeting->meetingId;
    fireNotification([&](const std::shared_ptr<ICalendarServiceCallback>& listener) {
        listener->onParticipantInfoChanged(meetingId);
    });
    std::vector<std::shared_ptr<model::Meeting>> organised;
    for (const auto& held : getMeetingList())
        for (const auto& entry : decrypted)
            if (held->organizerId == entry.id) {
                organised.push_back(held);
                break;
            }
    if (!organised.empty())
        notifyOnMeetingsChanged(organised, false);
}
