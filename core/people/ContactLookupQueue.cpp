// The contact service's lookup queue: ids gathered for 10 ms go out in
// batches of at most 50, at most three requests in flight; each completion
// applies its answer and sends the next batch.
#include "core/people/ContactService.h"

#include "core/runtime/Hooks.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <set>

std::string ContactService::contactIdsToString(std::vector<teliq::guid> ids)
{
    std::string text;
    text.reserve(ids.size() * 40);
    for (const auto& id : ids) {
        text += '"';
        text += id.toTeliqString();
        text += "\", ";
    }
    return text;
}

bool ContactService::updateNotifyFlag(const teliq::guid& id, bool notify)
{
    std::lock_guard lock(mMutex);
    const auto found = mPendingLookups.find(id);
    if (found == mPendingLookups.end())
        return false;
    if (notify)
        found->second = true;
    return true;
}

void ContactService::getContactFromMirolt(const teliq::guid& id, bool notify)
{
    if (id.isNull())
        return;
    if (updateNotifyFlag(id, notify))
        return;
    {
        std::lock_guard lock(mMutex);
        // Another caller may have queued it since the check above.
        if (!mPendingLookups.emplace(id, notify).second)
            return;
        mLookupQueue.push_back(id);
    }
    TELIQ_LOG(
        Debug, "Attempting to resolve participantId: " + id.toTeliqString() + ". The uuid has been added to the queue");
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    std::lock_guard lock(mMutex);
    if (mLookupTimer && timers && timers->exists(mLookupTimer->id()))
        return;
    if (!timers)
        return;
    std::weak_ptr<ContactService> weak = weak_from_this();
    mLookupTimer = timers->createTimer(kLookupDelayMs, 0, [weak] {
        if (auto self = weak.lock())
            self->miroltLookup();
    });
}

void ContactService::miroltLookup()
{
    auto core = mCoreFramework.get_shared();
    if (!core->IsLoggedIn())
        return;
    std::vector<teliq::guid> batch;
    std::shared_ptr<transport::IContactAdapter> adapter;
    {
        std::lock_guard lock(mMutex);
        if (mNumParallelRequestsInProgress > kMaxParallelLookups - 1) {
            TELIQ_LOG(Debug,
                std::to_string(mNumParallelRequestsInProgress)
                    + " Mirolt requests already in progress - cannot make another request just now");
            return;
        }
        while (batch.size() < kLookupBatchSize && !mLookupQueue.empty()) {
            batch.push_back(mLookupQueue.front());
            mLookupQueue.pop_front();
        }
        if (batch.empty()) {
            TELIQ_LOG(Debug, "Queue is empty - no more uuids to lookup");
            return;
        }
        ++mNumParallelRequestsInProgress;
        adapter = mContactAdapter;
    }

    auto telemetry = core->getTelemetryService().get_shared();
    const std::string eventId = teliq::guid::generateGuid().toTeliqString();
    auto node = telemetry->createEmptyNode();
    node->attachInteger("numContactsInRequest", 0);
    node->attachInteger("numContactsResolved", 0);
    node->attachInteger("numContactsUnresolved", 0);
    node->attachBoolean("clientError", false);
    node->attachInteger("http_status", 0);
    node->attachInteger("error_code", 0);
    node->attachString("error_description", "");
    telemetry->introduceEvent("contact_mirolt_response", eventId, node, "contact_mirolt_response", model::OPERATIONAL);

    TELIQ_LOG(Debug,
        "Attempting to resolve " + std::to_string(batch.size()) + " participantIds: " + contactIdsToString(batch));
    std::weak_ptr<ContactService> weak = weak_from_this();
    adapter->getUsers(batch,
        [weak, batch, eventId](const teliq::Result& result, const std::vector<transport::AdapterParticipant>& found,
            const std::vector<teliq::guid>& notFound) {
            if (auto self = weak.lock())
                self->onLookupComplete(batch, eventId, result, found, notFound);
        });
}

void ContactService::onLookupComplete(const std::vector<teliq::guid>& batch, const std::string& eventId,
    const teliq::Result& result, const std::vector<transport::AdapterParticipant>& participants,
    const std::vector<teliq::guid>& notFound)
{
    {
        std::lock_guard lock(mMutex);
        // A completion without a request of its own must not open a fourth slot.
        if (mNumParallelRequestsInProgress <= 0) {
            TELIQ_ASSERT(mNumParallelRequestsInProgress > 0);
            mNumParallelRequestsInProgress = 0;
        } else {
            --mNumParallelRequestsInProgress;
        }
        TELIQ_LOG(Debug,
            std::to_string(mNumParallelRequestsInProgress)
                + " Mirolt requests in progress after this request is complete");
    }
    const std::string requested = contactIdsToString(batch);
    auto core = mCoreFramework.get_shared();
    auto telemetry = core->getTelemetryService().get_shared();

    if (result.errorHappened()) {
        TELIQ_LOG(Warn,
            "Error returned from contact lookup, " + std::to_string(batch.size())
                + ", errorCode=" + std::to_string(result.errorCode) + ", contactIds: " + requested);
        const int64_t now = TimeUtils::getNowUTC();
        const int64_t retryAt = now + SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS
            + teliq::overrideable::g_randFunc(
                1, static_cast<int32_t>(SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS / 4), true);
        for (const auto& id : batch) {
            auto contact = getContact(id, true);
            contact->isStale = true;
            contact->expiryTime = retryAt;
        }
        auto node = telemetry->createEmptyNode();
        node->attachInteger("errorCode", result.errorCode);
        node->attachInteger("statusCode", result.httpStatusCode);
        node->attachString("errorText", result.message);
        node->attachInteger("numberOfParticipants", static_cast<int>(batch.size()));
        telemetry->sendEvent(node, "contact_resolution", model::NONE, false, true, true, false);
    } else {
        // Only what was asked for may change: an answer never rewrites
        // another contact, the self contact least of all.
        const std::set<teliq::guid> asked(batch.begin(), batch.end());
        std::vector<teliq::guid> missing;
        for (const auto& id : notFound) {
            if (asked.count(id))
                missing.push_back(id);
            else
                TELIQ_LOG(Warn, "Dropping a not-found id that was not asked for: " + id.toTeliqString());
        }
        std::vector<transport::AdapterParticipant> records;
        records.reserve(participants.size());
        for (const auto& participant : participants) {
            if (asked.count(participant.id))
                records.push_back(participant);
            else
                TELIQ_LOG(Warn, "Dropping a contact record that was not asked for: " + participant.id.toTeliqString());
        }
        std::string notFoundText;
        if (!missing.empty()) {
            notFoundText = "\"Not found " + std::to_string(missing.size()) + " contactIds\": {"
                + contactIdsToString(missing) + "}";
            std::vector<transport::AdapterParticipant> tagged;
            tagged.reserve(missing.size());
            for (const auto& id : missing) {
                transport::AdapterParticipant p;
                p.id = id;
                p.isNotFound = true;
                tagged.push_back(std::move(p));
            }
            createOrUpdateContacts(tagged, true);
        }
        TELIQ_LOG(Debug,
            "{\"Requested\":" + std::to_string(batch.size()) + ", \"Resolved\":" + std::to_string(records.size())
                + ", \"Requested contactIds\": {" + requested + "}, " + notFoundText + "}");
        createOrUpdateContacts(records, true);
    }

    telemetry->updateBoolean("contact_mirolt_response", eventId, "clientError", result.isClientError, false);
    telemetry->updateInteger(
        "contact_mirolt_response", eventId, "numContactsInRequest", static_cast<int>(batch.size()), false);
    telemetry->updateInteger(
        "contact_mirolt_response", eventId, "numContactsResolved", static_cast<int>(participants.size()), false);
    telemetry->updateInteger(
        "contact_mirolt_response", eventId, "numContactsUnresolved", static_cast<int>(notFound.size()), false);
    telemetry->updateInteger("contact_mirolt_response", eventId, "http_status", result.httpStatusCode, false);
    telemetry->updateInteger("contact_mirolt_response", eventId, "error_code", result.errorCode, false);
    telemetry->updateString("contact_mirolt_response", eventId, "error_description", result.message, false);
    telemetry->markEventSubmittable("contact_mirolt_response", eventId, false, !result.errorHappened(), false);

    std::vector<teliq::guid> notify;
    for (const auto& id : batch) {
        std::lock_guard lock(mMutex);
        const auto found = mPendingLookups.find(id);
        if (found == mPendingLookups.end())
            continue;
        if (found->second)
            notify.push_back(id);
        mPendingLookups.erase(found);
    }
    if (!notify.empty()) {
        TELIQ_LOG(Debug,
            "ContactService: notifying head about participant changed for the folowing ids: "
                + contactIdsToString(notify));
        fireContactsChanged(notify);
    }
    miroltLookup();
}
