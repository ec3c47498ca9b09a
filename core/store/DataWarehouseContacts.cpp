// Room participants ("Participant") and the people the user has met
// ("Actor"). The store keeps no contact cache: contacts live in the contact
// service, which the store reads from and hands stored people to.
#include "core/store/DataWarehouse.h"

#include "core/model/Contact.h"
#include "core/model/ExtraContactInfo.h"
#include "core/model/IContactService.h"
#include "core/model/Participant.h"
#include "core/model/ParticipantModificationInfo.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DataWarehouseRows_p.h"

namespace {
struct TypeTexts {
    const char* objectType;
    const char* type;
};

// The two type columns of a contact kind; false for a kind that is never stored.
bool typeTexts(model::Contact::ContactType kind, TypeTexts& texts)
{
    switch (kind) {
    case model::Contact::USER:
        texts = {"person", "USER"};
        return true;
    case model::Contact::ORRANDEL_DEVICE:
        texts = {"person", "ORRANDEL"};
        return true;
    case model::Contact::ROBOT:
        texts = {"person", "ROBOT"};
        return true;
    case model::Contact::BOT:
        texts = {"person", "BOT"};
        return true;
    case model::Contact::PROVIDER:
        texts = {"provider", "USER"};
        return true;
    case model::Contact::MEETING_BRIDGE:
        return false;
    case model::Contact::UNKNOWN:
        break;
    }
    texts = {"empty", "EMPTY"};
    return true;
}
} // namespace

void DataWarehouse::storeParticipantsAsync(
    const std::vector<std::pair<teliq::guid, model::ParticipantModificationInfo>>& changes)
{
    if (mStopping || changes.empty())
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    DatabaseWrapper::IDBWrapper::WhereGroups removals;
    for (const auto& [conversationId, change] : changes) {
        const std::string room = conversationId.toTeliqString();
        for (const auto& participant : change.updatedParticipants) {
            TELIQ_ASSERT(participant);
            if (!participant || !participant->contact)
                continue;
            rows.push_back({
                {names.CONVERSATION_ID, room},
                {names.ACTOR_UUID, participant->contact->getId().toTeliqString()},
                {names.IS_MODERATOR, participant->isModerator.load() ? 1 : 0},
                {names.IS_READER, participant->isReader.load() ? 1 : 0},
                {names.LASTACK_ACTIVITY_TIME, participant->lastAckActivityTime.load()},
            });
        }
        for (const auto& participant : change.removedParticipants) {
            TELIQ_ASSERT(participant);
            if (!participant || !participant->contact)
                continue;
            removals.push_back({
                {names.CONVERSATION_ID, room, DatabaseWrapper::Equal},
                {names.ACTOR_UUID, participant->contact->getId().toTeliqString(), DatabaseWrapper::Equal},
            });
        }
    }
    auto db = mUserDB.load();
    if (!db)
        return;
    // Queued in this order, so a person added and removed in one call ends up without a row.
    if (!rows.empty())
        db->insertIntoDatabase(names.Participant, std::move(rows), false, nullptr, NORMAL, true);
    if (!removals.empty())
        db->deleteFromDatabase(names.Participant, std::move(removals), nullptr, true);
}

void DataWarehouse::storeContactsAsync(const std::vector<std::shared_ptr<model::Contact>>& contacts)
{
    if (mStopping || contacts.empty())
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(contacts.size());
    for (const auto& contact : contacts) {
        if (!contact)
            continue;
        std::string email = contact->getEmail();
        std::string displayName = contact->getDisplayName();
        const teliq::guid orgId = contact->getOrgId();
        const model::Contact::ContactType kind = contact->getType();
        const teliq::guid& id = contact->getId();
        const int64_t expires = contact->expiryTime.load();
        const bool encrypted = contact->isEncrypted.load();
        const bool external = contact->isExternal.load();
        const bool disabled = contact->isAccountDisabled.load();
        const auto extra = contact->getExtraContactInfo();

        TypeTexts texts{};
        if (!typeTexts(kind, texts)) {
            TELIQ_ASSERT_MSG(false, "MEETING_BRIDGE should not be persisted to DB");
            continue;
        }
        if (id.isNull())
            continue;
        const model::ExtraContactInfo none;
        const model::ExtraContactInfo& info = extra ? *extra : none;
        rows.push_back({
            {names.ACTOR_UUID, id.toTeliqString()},
            {names.EMAIL, std::move(email)},
            {names.DISPLAY_NAME, std::move(displayName)},
            {names.ORG_ID, orgId.toTeliqString()},
            {names.EXPIRES, expires},
            {names.TYPE, texts.type},
            {names.OBJECT_TYPE, texts.objectType},
            {names.IsEncrypted, encrypted ? 1 : 0},
            {names.IS_EXTERNAL, external ? 1 : 0},
            {names.ACCOUNT_DISABLED, disabled ? 1 : 0},
            {names.SIP_MEETING_URI, info.sipMeetingUri},
            {names.PERSONAL_MEETING_VANTOR_URI, info.callStateUrl},
            {names.MAVREL_MEETING_LINK, info.meetingLink},
            {names.NUMERIC_CODE, info.numericCode},
            {names.CALL_IN_TOLL_FREE_NUMBER, info.callInTollFreeNumber},
            {names.CALL_IN_TOLL_NUMBER, info.callInTollNumber},
            {names.GLOBAL_CALL_IN_NUMBER_URL, info.globalCallInNumbersUrl},
            {names.MEETING_NAME, info.meetingName},
        });
    }
    insertRowsAsync(names.Actor, std::move(rows));
}

void DataWarehouse::getActorsSync(bool selfOnly)
{
    auto db = mUserDB.load();
    if (!db)
        return;
    auto contactService = mContactService.get_shared();
    DatabaseWrapper::IDBWrapper::WhereList where;
    if (selfOnly) {
        auto self = contactService->getSelfContact();
        if (!self)
            return;
        where.emplace_back(names.ACTOR_UUID, self->getId().toTeliqString(), DatabaseWrapper::Equal);
    }
    auto results = db->_fetchFromDatabase(names.Actor, where, 0, "", false);
    DataWarehouseRows::Reader rows(results);
    if (rows.empty())
        return;
    const int idColumn = rows.column(names.ACTOR_UUID);
    const int emailColumn = rows.column(names.EMAIL);
    const int nameColumn = rows.column(names.DISPLAY_NAME);
    const int orgColumn = rows.column(names.ORG_ID);
    const int expiresColumn = rows.column(names.EXPIRES);
    const int typeColumn = rows.column(names.TYPE);
    const int objectTypeColumn = rows.column(names.OBJECT_TYPE);
    const int encryptedColumn = rows.column(names.IsEncrypted);
    const int externalColumn = rows.column(names.IS_EXTERNAL);
    const int disabledColumn = rows.column(names.ACCOUNT_DISABLED);
    const int sipColumn = rows.column(names.SIP_MEETING_URI);
    const int callStateColumn = rows.column(names.PERSONAL_MEETING_VANTOR_URI);
    const int linkColumn = rows.column(names.MAVREL_MEETING_LINK);
    const int codeColumn = rows.column(names.NUMERIC_CODE);
    const int tollFreeColumn = rows.column(names.CALL_IN_TOLL_FREE_NUMBER);
    const int tollColumn = rows.column(names.CALL_IN_TOLL_NUMBER);
    const int globalColumn = rows.column(names.GLOBAL_CALL_IN_NUMBER_URL);
    const int meetingNameColumn = rows.column(names.MEETING_NAME);

    std::vector<transport::AdapterParticipant> participants;
    participants.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        transport::AdapterParticipant adapterParticipant;
        adapterParticipant.id = rows.id(row, idColumn);
        adapterParticipant.email = rows.takeText(row, emailColumn);
        adapterParticipant.displayName = rows.takeText(row, nameColumn);
        adapterParticipant.orgId = rows.id(row, orgColumn);
        adapterParticipant.expires = rows.integer(row, expiresColumn);
        adapterParticipant.type = rows.takeText(row, typeColumn);
        adapterParticipant.objectType = rows.takeText(row, objectTypeColumn);
        adapterParticipant.isEncrypted = rows.flag(row, encryptedColumn);
        adapterParticipant.isExternal = rows.flag(row, externalColumn);
        adapterParticipant.isAccountDisabled = rows.flag(row, disabledColumn);
        adapterParticipant.sipMeetingUri = rows.takeText(row, sipColumn);
        adapterParticipant.callStateUrl = rows.takeText(row, callStateColumn);
        adapterParticipant.meetingLink = rows.takeText(row, linkColumn);
        adapterParticipant.numericCode = rows.takeText(row, codeColumn);
        adapterParticipant.callInTollFreeNumber = rows.takeText(row, tollFreeColumn);
        adapterParticipant.callInTollNumber = rows.takeText(row, tollColumn);
        adapterParticipant.globalCallInNumbersUrl = rows.takeText(row, globalColumn);
        adapterParticipant.meetingName = rows.takeText(row, meetingNameColumn);
        TELIQ_ASSERT(!adapterParticipant.id.isNull());
        participants.push_back(std::move(adapterParticipant));
    }
    contactService->createOrUpdateContacts(participants, false);
    mCoreFramework.get_shared()->notifyDatabaseInitializationState(ContactsLoadedFromDatabase);
}

std::shared_ptr<model::Contact> DataWarehouse::findOrCreateContact(const teliq::guid& id)
{
    auto contactService = mContactService.get_shared();
    if (!id.isNull()) {
        if (auto contact = contactService->getContact(id, false))
            return contact;
    }
    transport::AdapterParticipant placeholder;
    placeholder.displayName = "Unknown participant";
    if (id.isNull()) {
        TELIQ_LOG(Warn, "Request came for fecthing contact with NULL UUID, creating a new one with a random guid.");
        placeholder.id = teliq::gGenerateGuidFunc ? teliq::gGenerateGuidFunc() : teliq::guid::defaultGenerateGuid();
    } else {
        TELIQ_LOG(Warn,
            "Database contains participant " + id.toTeliqString() + ", but it does not exists in the actor table.");
        placeholder.id = id;
    }
    auto contacts = contactService->createOrUpdateContacts({placeholder}, false);
    TELIQ_ASSERT(contacts.size() == 1);
    return contacts.empty() ? nullptr : contacts.front();
}
