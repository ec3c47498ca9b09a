#include "core/conversation/ConversationsManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/IParticipantManager.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/CustodianOrg.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IImageService.h"
#include "core/model/ITeamService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// The placeholder name of a participant whose contact was not looked up yet.
const std::string kUnknownParticipant = "Unknown participant";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A retention access text as its number: all, self, none, anything else.
int32_t retentionAccess(const std::string& text)
{
    const std::string value = lower(text);
    if (value == "all")
        return 0;
    if (value == "self")
        return 1;
    if (value == "none")
        return 2;
    return 3;
}

template <class T> std::shared_ptr<T> lockSoftly(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

// The decrypted text as it stands; the message pipeline shapes it for display.
std::string plainText(const std::string& text)
{
    return text;
}

std::string readState(bool read)
{
    return read ? "read" : "unread";
}

} // namespace

ConversationsManager::ConversationsManager(teliq::handle<ConversationServiceFactory> factory,
    teliq::handle<ICoreFramework> core, std::shared_ptr<ConversationServiceConfig> config)
    : mFactory(std::move(factory))
    , mCoreFramework(std::move(core))
    , mConfig(config ? std::move(config) : std::make_shared<ConversationServiceConfig>())
{
}

ConversationsManager::~ConversationsManager()
{
    std::unique_ptr<teliq::TimerImpl> timer;
    std::lock_guard lock(mVisibleConversationsMutex);
    timer = std::move(mVisibleConversationsTimer);
}

void ConversationsManager::init()
{
    auto factory = mFactory.get_shared();
    auto core = mCoreFramework.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mTeamService = core->getTeamService();
    mEncryptionService = core->getEncryptionService();
    mConversationAdapter = factory->getConversationAdapterHandle();
    mConversationModel = factory->getConversationModelHandle();
    mContactService = core->getContactService();
    mImageService = core->getImageService();
    mParticipantManager = factory->getParticipantManager();
    mRoomLifecycleManager = factory->getRoomLifecycleManager();
    mConversationEncryptionManager = factory->getConversationEncryptionManager();
    mConversationMessageManager = factory->getConversationMessageManager();
    mTimerManager = core->getTimerManager();
}

std::shared_ptr<ConversationServiceBase> ConversationsManager::service()
{
    return mConversationService.get_shared();
}

teliq::guid ConversationsManager::selfId()
{
    auto contacts = lockSoftly(mContactService);
    return contacts ? contacts->getSelfContactId() : teliq::guid();
}

std::vector<IConversationsManager::RoomPtr> ConversationsManager::onConversationsArrived(
    const std::vector<transport::AdapterConversation>& records, int32_t)
{
    return onConversationsArrived(records, int64_t(0)).newConversations;
}

ConversationsArrivedResult ConversationsManager::onConversationsArrived(
    const std::vector<transport::AdapterConversation>& records, int64_t sinceTime)
{
    TELIQ_LOG(Debug, "Incoming list of conversations: " + std::to_string(records.size()));
    auto model = mConversationModel.get_shared();

    // One-to-one rooms whose partner still bears the placeholder name.
    std::vector<RoomPtr> placeholderRooms;
    for (const auto& room : model->getConversations()) {
        if (!room || !room->isOneOnOne)
            continue;
        const auto people = room->getParticipants();
        if (people.size() != 2)
            continue;
        for (const auto& person : people) {
            if (person && person->contact && person->contact->getDisplayName() == kUnknownParticipant) {
                placeholderRooms.push_back(room);
                break;
            }
        }
    }

    ConversationSyncStates states;
    if (!records.empty()) {
        states.changedConversations.reserve(records.size());
        states.addedConversations.reserve(records.size());
        states.processedConversations.reserve(records.size());
    }
    for (const auto& record : records)
        updateStateFromIncomingConversation(record, states);

    model->persistMessages(states.newMessages);
    persistConversations(states.processedConversations);
    updateConversationsCount();
    model->persistParticipants(states.participantChanges);

    if (auto encryption = lockSoftly(mConversationEncryptionManager)) {
        for (const auto& [room, title] : states.titlesToDecrypt)
            encryption->decryptConversationTitle(room, room->getTitleEncryptionKeyUrl(), title, true);
    }
    for (size_t i = 0; i < states.newMessages.size() && i < states.processedConversations.size(); ++i)
        decryptMessagesByKey(states.processedConversations[i], states.newMessages[i].second);

    const teliq::guid self = selfId();
    for (const auto& room : placeholderRooms) {
        const auto people = room->getParticipants();
        // A room the merge left with fewer than two people keeps its title.
        if (people.size() < 2 || !people[0] || !people[1] || !people[0]->contact || !people[1]->contact)
            continue;
        const auto& partner = people[0]->contact->getId() == self ? people[1] : people[0];
        room->setTitle(partner->contact->getDisplayName());
        states.changedConversations.push_back(room);
    }

    addRecentConversations(states.addedConversations);
    auto notifier = service();
    notifier->notifyOnConversationsAdded(states.addedConversations);
    if (!states.changedConversations.empty())
        notifier->notifyOnConversationsChanged(states.changedConversations);
    TELIQ_LOG(Debug,
        "Conversation model has been updated, notifying UI, modified conversations: "
            + std::to_string(states.changedConversations.size())
            + ", new converations: " + std::to_string(states.addedConversations.size()));

    ConversationsArrivedResult result;
    result.latestActivityTime = states.latestActivityTime;
    result.newConversations = states.addedConversations;
    for (size_t i = 0; i < states.newMessages.size(); ++i) {
        const auto& added = states.newMessages[i].second;
        result.messagesAdded += int32_t(added.size());
        if (sinceTime != 0 && !added.empty() && i < states.processedConversations.size())
            result.missedMessagesAdded += countMissed(states.processedConversations[i], added, sinceTime, self);
    }
    return result;
}

int32_t ConversationsManager::countMissed(const RoomPtr& room,
    const std::vector<std::shared_ptr<model::Message>>& added, int64_t sinceTime, const teliq::guid& self)
{
    const auto held = room->getMessages();
    auto isOwn = [&](const std::shared_ptr<model::Message>& message) {
        return message && message->sender && !self.isNull() && message->sender->getId() == self;
    };
    int32_t count = 0;
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        if (!*it || (*it)->publishedTime < sinceTime)
            break;
        if (isOwn(*it))
            return 0;
        ++count;
    }
    const auto& oldest = added.front();
    if (oldest && oldest->publishedTime > sinceTime) {
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            if (!*it || (*it)->publishedTime < sinceTime)
                break;
            if (isOwn(*it))
                return 0;
        }
    }
    return count;
}

void ConversationsManager::decryptMessagesByKey(
    const RoomPtr& room, const std::vector<std::shared_ptr<model::Message>>& messages)
{
    if (messages.empty())
        return;
    auto encryption = lockSoftly(mConversationEncryptionManager);
    if (!encryption)
        return;
    std::map<std::string, std::vector<std::shared_ptr<model::Message>>> byKey;
    for (const auto& message : messages) {
        if (message && message->decryptionState != 2)
            byKey[message->encryptionKeyUrl].push_back(message);
    }
    // Each key is asked for once per room.
    for (auto& [key, group] : byKey)
        encryption->decryptMessages(room, std::move(group), plainText, false);
}

void ConversationsManager::updateStateFromIncomingConversation(
    const transport::AdapterConversation& record, ConversationSyncStates& states)
{
    const teliq::guid& id = record.conversationId;
    const std::string idText = id.toTeliqString();
    auto model = mConversationModel.get_shared();
    auto teams = lockSoftly(mTeamService);

    if (record.archived) {
        mRoomLifecycleManager.get_shared()->removeConversations({id}, false);
        if (teams && teams->getTeamRoom(id))
            teams->updateTeamRoomArchived({id});
        return;
    }
    if (record.shell && model->getConversation(id))
        return;

    states.latestActivityTime = std::max(states.latestActivityTime, record.lastReadableActivityDate);
    for (const auto& activity : record.activities)
        states.latestActivityTime = std::max(states.latestActivityTime, activity.published);

    RoomPtr room;
    bool isNew = false;
    bool idChanged = false;
    bool fromTeams = false;
    if (record.temporaryId.isNull()) {
        TELIQ_LOG(Debug, "Attempting to find conversation with no temporary id: " + idText);
        room = model->getConversation(id);
        if (!room) {
            TELIQ_LOG(Debug, "Could not find " + idText + ", trying to find in teams service");
            if (teams)
                room = teams->getTeamRoom(id);
            if (room) {
                TELIQ_LOG(Debug, "Found " + idText + " in teams service");
                model->addConversationToMemory(room);
                states.addedConversations.push_back(room);
                isNew = true;
                fromTeams = true;
            } else {
                TELIQ_LOG(Warn,
                    "Incoming conversation with id: " + idText + " could not be found in teams/conversation service");
            }
        }
    } else {
        const std::string tempText = record.temporaryId.toTeliqString();
        TELIQ_LOG(Debug, "Attempting to find conversation from with adapter conversation id: " + idText);
        room = model->getConversation(id);
        if (room) {
            TELIQ_LOG(Debug, "Provisional conversation id: " + tempText + " already updated to: " + idText);
            room->setDefaultEncryptionKeyUrl(record.defaultActivityEncryptionKeyUrl);
            room->setTitleEncryptionKeyUrl(record.encryptionKeyForDisplayName);
            room->setKmsResourceUrl(record.kmsResourceObjectUrl);
        } else {
            TELIQ_LOG(Debug,
                "Could not find based on server given conversation id, attemping to find provisional conversation "
                "with provisional conversation id: "
                    + tempText);
            room = model->getConversation(record.temporaryId);
            if (room) {
                model->updateConversationIdInMemory(record.temporaryId, id);
                service()->notifyOnConversationIdChanged(id, record.temporaryId);
                idChanged = true;
            } else {
                TELIQ_LOG(Debug, "Could not find server tempid ");
            }
        }
    }
    if (room && !fromTeams) {
        states.changedConversations.push_back(room);
    } else if (!room) {
        room = model->createConversation(record.activities.size(), record.participants.size());
        if (!room)
            room = std::make_shared<model::Conversation>(id);
        room->setConversationId(id);
        model->addConversationToMemory(room);
        states.addedConversations.push_back(room);
        isNew = true;
    }
    states.processedConversations.push_back(room);

    TELIQ_ASSERT_MSG(
        room->getConversationId() == id, "conversation->getConversationId() == adapterConversation.conversationId");

    room->setDefaultEncryptionKeyUrl(record.defaultActivityEncryptionKeyUrl);
    room->setAclUrl(record.aclUrl);
    room->isTeamGuest = record.teamGuestMember;
    if (!record.encryptionKeyForDisplayName.empty())
        room->setTitleEncryptionKeyUrl(record.encryptionKeyForDisplayName);
    else if (room->getTitleEncryptionKeyUrl().empty())
        room->setTitleEncryptionKeyUrl(record.defaultActivityEncryptionKeyUrl);
    room->setKmsResourceUrl(record.kmsResourceObjectUrl);
    room->setVantorUrl(record.vantorUrl);
    if (!room->isTitleDecrypted) {
        room->setTitle(record.displayName);
        if (room->getTitleEncryptionKeyUrl().empty() || record.displayName.empty())
            room->isTitleDecrypted = true;
    }
    room->isMuted = record.muted;
    room->isOneOnOne = record.one_to_one;
    room->isFavorite = record.favorite;
    room->isLocked = record.locked;
    room->isShell = record.shell;
    room->mentionNotificationSetting = record.mentionNotifications;
    room->messageNotificationSetting = record.messageNotifications;

    // Data retention: the policy of the user's own organisation holds.
    {
        std::vector<model::CustodianOrg> orgs;
        auto contacts = lockSoftly(mContactService);
        const auto selfContact = contacts ? contacts->getSelfContact() : nullptr;
        bool externallyOwned = !record.organizationPolicies.empty() && !record.one_to_one;
        for (const auto& policy : record.organizationPolicies) {
            model::CustodianOrg org;
            org.orgId = policy.id;
            org.orgName = policy.displayName;
            org.retentionUrl = policy.retentionUrl;
            org.role = lower(policy.role) == "owner" ? 0 : 1;
            org.deleteAccess = retentionAccess(policy.accessDelete);
            org.readAccess = retentionAccess(policy.accessRead);
            orgs.push_back(org);
            const bool ownOrganisation = selfContact && selfContact->getOrgId() == policy.id;
            if (externallyOwned && org.role == 0 && ownOrganisation)
                externallyOwned = false;
            if (ownOrganisation)
                room->setDataRetentionUrl(policy.retentionUrl);
        }
        if (!orgs.empty() && selfContact && room->getDataRetentionUrl().empty())
            room->setDataRetentionUrl(record.organizationPolicies.front().retentionUrl);
        room->setCustodianOrgs(std::move(orgs));
        room->isExternallyOwned = externallyOwned;
    }

    {
        const auto avatar = room->getAvatarFields();
        if (avatar.url != record.avatarUrl || avatar.encryptionKeyUrl != record.avatarEncryptionKeyUrl
            || avatar.scr != record.avatarScr) {
            room->setAvatarFields({record.avatarEncryptionKeyUrl, record.avatarUrl, record.avatarScr});
            if (auto images = lockSoftly(mImageService))
                images->expireRoomAvatar(id);
        }
    }

    if (record.teamRoom || record.joined) {
        TELIQ_ASSERT_MSG(!(record.teamRoom && !record.joined), "adapterConversation.joined");
        if (teams) {
            if (auto team = teams->getOrCreateTeam(record))
                room->setTeam(team);
        }
    }

    const teliq::guid self = selfId();
    if (room->isOneOnOne && record.participants.size() == 2) {
        const auto& partner = record.participants[0].id == self ? record.participants[1] : record.participants[0];
        room->setTitle(partner.displayName);
    }

    updateConversationDatesBasedOnIncomingConversation(room, record);

    teliq::guid actor;
    teliq::guid acknowledged;
    if (!record.activities.empty()) {
        const auto& last = record.activities.back();
        actor = last.actor.id;
        if (last.type == transport::ActivityType::ACKNOWLEDGE)
            acknowledged = last.objectId;
    }
    updateReadStateOfConversation(room, actor, acknowledged);

    std::vector<std::shared_ptr<model::Message>> added;
    if (auto messages = lockSoftly(mConversationMessageManager))
        added = messages->addFetchedActivities(room, record.activities, false);

    auto participants = mParticipantManager.get_shared()->populateParticipants(room, record.participants);
    if (room->isProvisional) {
        model->addParticipantsToConversation(room, participants);
    } else {
        auto changes = model->syncParticipantsInConversation(room, participants);
        if (!isNew && (!changes.addedParticipants.empty() || !changes.removedParticipants.empty()))
            service()->notifyOnParticipantsStatusChanged(id);
        states.participantChanges.emplace_back(id, std::move(changes));
    }

    if (!isNew && !added.empty())
        service()->notifyOnMessagesArrived(room, added, model::AlertType::None);
    states.newMessages.emplace_back(id, std::move(added));
    room->isProvisional = false;
    states.titlesToDecrypt.emplace_back(room, record.displayName);
    if (!isNew)
        service()->notifyOnReadersChanged(id);
    (void)idChanged;
}

void ConversationsManager::addExistingConversation(const RoomPtr& room, const transport::AdapterConversation& record)
{
    if (room) {
        auto model = mConversationModel.get_shared();
        if (!model->getConversation(room->getConversationId()))
            model->addConversationToMemory(room);
    }
    onConversationsArrived({record}, int64_t(0));
}

bool ConversationsManager::updateReadStateOfConversation(
    const RoomPtr& room, const teliq::guid& actorId, const teliq::guid& acknowledgedMessageId)
{
    const auto messages = room->getMessages();
    bool target = false;
    if (!messages.empty() && !actorId.isNull() && actorId == selfId() && messages.back()
        && acknowledgedMessageId == messages.back()->messageId) {
        target = true;
        if (room->isRead)
            return false;
    } else {
        target = room->lastSeenDate.load() >= room->lastReadableDate.load();
        if (room->isRead == target)
            return false;
    }
    TELIQ_LOG(Debug,
        "Marking conversation " + room->getConversationId().toTeliqString() + " from " + readState(room->isRead)
            + " to " + readState(target)
            + " based on syncing. last seen activity data: " + std::to_string(room->lastSeenDate.load()));
    room->isRead = target;
    return true;
}

std::shared_ptr<model::Message> ConversationsManager::getLastNonProvisionalMessage(const RoomPtr& room)
{
    const auto messages = room->getMessages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (*it && !(*it)->isStaged)
            return *it;
    }
    return nullptr;
}

void ConversationsManager::persistConversations(const std::vector<RoomPtr>& rooms)
{
    mConversationModel.get_shared()->updateConversationsProperties(rooms);
}

void ConversationsManager::updateConversationsCount()
{
    if (mConversationModel.get_shared()->updateUnreadCounters())
        service()->notifyOnUnreadCountersChanged();
}

void ConversationsManager::addRecentConversations(const std::vector<RoomPtr>& rooms)
{
    std::vector<std::pair<std::shared_ptr<model::Contact>, int64_t>> entries;
    entries.reserve(rooms.size());
    teliq::guid self;
    bool selfRead = false;
    for (const auto& room : rooms) {
        if (!room || !room->isOneOnOne)
            continue;
        const auto people = room->getParticipants();
        if (people.size() != 2)
            continue;
        if (!selfRead) {
            self = selfId();
            selfRead = true;
        }
        std::shared_ptr<model::Contact> partner;
        for (const auto& person : people) {
            if (person && person->contact && person->contact->getId() != self) {
                partner = person->contact;
                break;
            }
        }
        if (!partner)
            continue;
        int64_t time = room->lastSeenDate;
        const auto messages = room->getMessages();
        if (!messages.empty() && messages.back())
            time = messages.back()->publishedTime;
        entries.emplace_back(partner, time);
    }
    if (entries.empty())
        return;
    if (auto contacts = lockSoftly(mContactService))
        contacts->addRecentContacts(entries);
}

void ConversationsManager::handleConversationsFromPersistency(const std::vector<RoomPtr>& rooms)
{
    TELIQ_LOG(Debug,
        "Previous state has been deserialised from the database, number of conversations: "
            + std::to_string(rooms.size()));
    if (rooms.empty())
        return;
    TELIQ_LOG(Debug, "Notifying UI that conversations have been loaded from persistency.");
    mCoreFramework.get_shared()->onApplicationEventHappened(ApplicationStartupCompleted);
    auto notifier = service();
    notifier->notifyOnConversationsAdded(rooms);
    notifier->notifyOnUnreadCountersChanged();
    addRecentConversations(rooms);
    auto encryption = lockSoftly(mConversationEncryptionManager);
    for (const auto& room : rooms) {
        if (!room)
            continue;
        if (encryption)
            encryption->decryptConversationTitle(room, room->getTitleEncryptionKeyUrl(), room->getTitle(), false);
        for (const auto& message : room->getMessages()) {
            TELIQ_ASSERT_MSG(message, "message");
            if (message && encryption)
                encryption->decryptMessages(room, {message}, plainText, false);
        }
    }
}

void ConversationsManager::updateConversationDatesBasedOnIncomingConversation(
    const RoomPtr& room, const transport::AdapterConversation& record)
{
    const std::string id = record.conversationId.toTeliqString();
    const auto confirmed = getLastNonProvisionalMessage(room);
    auto setTime = [&](std::atomic<int64_t>& field, int64_t value, const std::string& name, const std::string& prefix) {
        TELIQ_LOG(Debug,
            "Setting " + name + prefix + id + " from " + std::to_string(field.load()) + " to " + std::to_string(value));
        field = value;
    };
    auto keep = [&](const std::atomic<int64_t>& field, const std::string& name) {
        TELIQ_LOG(
            Debug, "Leaving " + name + " for conversation " + id + " unmodified to " + std::to_string(field.load()));
    };
    if (!record.activities.empty() && confirmed) {
        const int64_t last = record.activities.back().published;
        const int64_t confirmedTime = confirmed->publishedTime;
        auto newer = [&](const std::atomic<int64_t>& field) {
            return field.load() > 0 ? last > confirmedTime : last >= confirmedTime;
        };
        if (newer(room->lastSeenDate) && room->lastSeenDate.load() < record.lastSeenActivityDate)
            setTime(room->lastSeenDate, record.lastSeenActivityDate, "lastSeenActivityDate", " for conversation ");
        else
            keep(room->lastSeenDate, "lastSeenActivityDate");
        if (newer(room->lastReadableDate))
            setTime(room->lastReadableDate, record.lastReadableActivityDate, "lastReadableActivityDate",
                " for conversation ");
        else
            keep(room->lastReadableDate, "lastReadableActivityDate");
        if (newer(room->lastImportantDate))
            setTime(
                room->lastImportantDate, record.lastImportantActivityTime, "lastImportantDate", " for conversation ");
        else
            keep(room->lastImportantDate, "lastImportantDate");
        if (newer(room->lastImportantTtlDate))
            setTime(room->lastImportantTtlDate, record.lastImportantActivityTtl, "lastImportantTtlTime",
                " for conversation ");
        else
            keep(room->lastImportantTtlDate, "lastImportantTtlTime");
        return;
    }
    setTime(room->lastReadableDate, record.lastReadableActivityDate, "lastReadableActivityDate", " for ");
    if (room->lastSeenDate.load() < record.lastSeenActivityDate)
        setTime(room->lastSeenDate, record.lastSeenActivityDate, "lastSeenActivityDate", " for ");
    else
        keep(room->lastSeenDate, "lastSeenActivityDate");
    setTime(room->lastImportantDate, record.lastImportantActivityTime, "lastImportantDate", " for ");
    setTime(room->lastImportantTtlDate, record.lastImportantActivityTtl, "lastImportantTtlTime", " for ");
}

void ConversationsManager::updateConversationDatesBasedOnIncomingActivity(
    const RoomPtr& room, const transport::AdapterActivity& activity)
{
    if (!room)
        return;
    const std::string id = activity.conversationId.toTeliqString();
    const std::string verb = transport::toString(activity.type);
    const auto& embedded = activity.conversation;
    bool changed = false;
    if (const auto confirmed = getLastNonProvisionalMessage(room)) {
        const bool newer = activity.published >= confirmed->publishedTime;
        if (newer && embedded.lastReadableActivityDate > 0) {
            TELIQ_LOG(Debug,
                "Updating lastReadableActivityDate for conversation " + id + " from "
                    + std::to_string(room->lastReadableDate.load()) + " to "
                    + std::to_string(embedded.lastReadableActivityDate) + " based on an incoming " + verb);
            room->lastReadableDate = embedded.lastReadableActivityDate;
            changed = true;
        } else {
            TELIQ_LOG(Debug,
                "Leaving lastReadableActivityDate for conversation " + id + " unmodified at "
                    + std::to_string(room->lastReadableDate.load()));
        }
        if (newer && embedded.lastImportantActivityTime > 0) {
            TELIQ_LOG(Debug,
                "Updating lastImportantActivityTime for conversation " + id + " from "
                    + std::to_string(room->lastImportantDate.load()) + " to "
                    + std::to_string(embedded.lastImportantActivityTime) + " based on an incoming " + verb);
            room->lastImportantDate = embedded.lastImportantActivityTime;
            changed = true;
            if (embedded.lastImportantActivityTtl > 0) {
                TELIQ_ASSERT_MSG(embedded.lastImportantActivityTtl < 604800 * 10,
                    "adapterActivity.conversation.lastImportantActivityTtl < 604800 * 10");
                TELIQ_LOG(Debug,
                    "Updating lastImportantActivityTtl for conversation " + id + " from "
                        + std::to_string(room->lastImportantTtlDate.load()) + " to "
                        + std::to_string(embedded.lastImportantActivityTtl) + " based on an incoming " + verb);
                room->lastImportantTtlDate = embedded.lastImportantActivityTtl * 1000;
            } else {
                TELIQ_LOG(Debug,
                    "Leaving lastImportantActivityTtl for conversation " + id + " unmodified at "
                        + std::to_string(room->lastImportantTtlDate.load()));
            }
        } else {
            TELIQ_LOG(Debug,
                "Leaving lastImportantActivityTime for conversation " + id + " unmodified at "
                    + std::to_string(room->lastImportantDate.load()));
        }
    }
    if (!activity.actor.id.isNull() && activity.actor.id == selfId()
        && embedded.lastSeenActivityDate > room->lastSeenDate.load()) {
        TELIQ_LOG(Debug,
            "Setting lastSeenActivityDate for conversation " + id + " from " + std::to_string(room->lastSeenDate.load())
                + " to " + std::to_string(embedded.lastSeenActivityDate) + " based on an incoming " + verb);
        room->lastSeenDate = embedded.lastSeenActivityDate;
    } else {
        TELIQ_LOG(Debug,
            "Leaving lastSeenActivityDate for conversation " + id + " unmodified at "
                + std::to_string(room->lastSeenDate.load()));
        if (!changed)
            return;
    }
    const teliq::guid lastRead
        = activity.type == transport::ActivityType::ACKNOWLEDGE ? activity.objectId : teliq::guid();
    if (updateReadStateOfConversation(room, activity.actor.id, lastRead))
        service()->notifyOnConversationsChanged({room});
    persistConversations({room});
    updateConversationsCount();
}
