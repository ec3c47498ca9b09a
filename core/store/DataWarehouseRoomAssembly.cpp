// One "Conversation" row of the start-up load becomes a room the list can
// show at once: its settings, custodian organisations, stored history ranges
// (with bogus ranges dropped) and the two messages the list needs.
#include "core/store/DataWarehouse.h"

#include "core/model/Conversation.h"
#include "core/model/CustodianOrg.h"
#include "core/model/IntervalUtils.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/store/DataWarehouseRows_p.h"
#include "core/store/DataWarehouseSerializers.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace {
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();

bool isBound(int64_t time)
{
    return time == 0 || time == kNoTime;
}

// Legacy custodian columns: ids and names separated by ";", paired by position.
std::vector<model::CustodianOrg> legacyCustodians(const std::string& idText, const std::string& nameText)
{
    std::vector<model::CustodianOrg> orgs;
    const auto ids = StringUtils::split(idText, ';', false);
    const auto orgNames = StringUtils::split(nameText, ';', false);
    for (size_t i = 0; i < ids.size(); ++i) {
        const teliq::guid id(ids[i]);
        const std::string name = i < orgNames.size() ? orgNames[i] : std::string();
        if (id.isNull() || name.empty())
            continue;
        model::CustodianOrg org;
        org.orgId = id;
        org.orgName = name;
        orgs.push_back(std::move(org));
    }
    return orgs;
}

struct Metadata {
    std::vector<model::Interval> intervals;
    std::vector<VectorClock::ClockRange> missingClocks;
};

// Throws when the text is not JSON (an empty text included).
Metadata decodeMetadata(const std::string& text)
{
    Metadata metadata;
    const auto json = web::json::value::parse(text);
    if (!json.is_object())
        return metadata;
    const auto& object = json.as_object();
    auto intervals = object.find("intervals");
    if (intervals != object.end() && intervals->second.is_array()) {
        for (const auto& element : intervals->second.as_array()) {
            model::Interval interval;
            int64_t lower = 0;
            int64_t upper = 0;
            AdapterExtractUtilities::extract(element, "lowerTime", lower);
            AdapterExtractUtilities::extract(element, "upperTime", upper);
            interval.start = lower;
            interval.end = upper;
            if (element.is_object() && element.has_field("lowerClock"))
                interval.startClock = DataWarehouseSerializers::toVectorClock(element.at("lowerClock"));
            if (element.is_object() && element.has_field("upperClock"))
                interval.endClock = DataWarehouseSerializers::toVectorClock(element.at("upperClock"));
            metadata.intervals.push_back(std::move(interval));
        }
    }
    auto missing = object.find("missingClocks");
    if (missing != object.end() && missing->second.is_array()) {
        for (const auto& element : missing->second.as_array()) {
            VectorClock::ClockRange range;
            int64_t lower = 0;
            uint64_t count = 0;
            AdapterExtractUtilities::extract(element, "clockName", range.clockName);
            AdapterExtractUtilities::extract(element, "lower", lower);
            AdapterExtractUtilities::extract(element, "count", count);
            range.lower = static_cast<uint64_t>(lower);
            range.upper = range.lower + count;
            if (range.upper < range.lower) // the sum wrapped around
                range.upper = range.lower;
            metadata.missingClocks.push_back(std::move(range));
        }
    }
    return metadata;
}

std::string describe(const std::shared_ptr<model::Message>& message)
{
    std::ostringstream text;
    text << message->messageId.toTeliqString() << "[" << static_cast<const void*>(message.get())
         << message->publishedTime << "]";
    return text.str();
}
} // namespace

std::vector<model::CustodianOrg> DataWarehouseSerializers::getCustodianOrgs(const std::string& text)
{
    std::vector<model::CustodianOrg> orgs;
    if (text.empty())
        return orgs;
    try {
        const auto json = web::json::value::parse(text);
        if (!json.is_object() || !json.has_field("organizationPolicies") || !json.at("organizationPolicies").is_array())
            return orgs;
        for (const auto& element : json.at("organizationPolicies").as_array()) {
            if (!element.is_object())
                throw web::json::json_exception("an organisation policy is not an object");
            model::CustodianOrg org;
            AdapterExtractUtilities::extract(element, "orgId", org.orgId);
            AdapterExtractUtilities::extract(element, "orgName", org.orgName);
            AdapterExtractUtilities::extract(element, "retentionUrl", org.retentionUrl);
            AdapterExtractUtilities::extract(element, "role", org.role);
            AdapterExtractUtilities::extract(element, "deleteAccess", org.deleteAccess);
            AdapterExtractUtilities::extract(element, "readAccess", org.readAccess);
            orgs.push_back(std::move(org));
        }
    } catch (const std::exception& e) {
        TELIQ_LOG(Debug, "error parsing organizationPolicies to json: [" + text + "] - " + e.what());
    }
    return orgs;
}

DataWarehouse::RoomColumns::RoomColumns(const DataWarehouseNames& n, DataWarehouseRows::Reader& rows)
    : id(rows.column(n.CONVERSATION_ID))
    , title(rows.column(n.TITLE))
    , isRead(rows.column(n.IS_READ))
    , muted(rows.column(n.MUTED))
    , oneOnOne(rows.column(n.ONE_ON_ONE))
    , vantorUrl(rows.column(n.VANTOR_URL))
    , titleKey(rows.column(n.TITLE_ENCRYPTION_KEY_URL))
    , titleDecrypted(rows.column(n.IS_TITLE_DECRYPTED))
    , defaultKey(rows.column(n.DEFAULT_ENCRYPTION_KEY_URL))
    , favorite(rows.column(n.FAVORITE))
    , locked(rows.column(n.LOCKED))
    , lastReadable(rows.column(n.LAST_READABLE_DATE))
    , lastSeen(rows.column(n.LAST_SEEN_DATE))
    , lastImportant(rows.column(n.LAST_IMPORTANT_DATE))
    , lastImportantTtl(rows.column(n.LAST_IMPORTANT_TTL_DATE))
    , kms(rows.column(n.KMS_RESOURCE_URL))
    , shell(rows.column(n.SHELL))
    , mentionSetting(rows.column(n.SHOW_MENTIONS_NOTIFICATIONS))
    , messageSetting(rows.column(n.SHOW_MESSAGE_NOTIFICATIONS))
    , externallyOwned(rows.column(n.IS_EXTERNALLY_OWNED))
    , retentionUrl(rows.column(n.DATA_RETENTION_URL))
    , aclUrl(rows.column(n.ACL_URL))
    , teamGuest(rows.column(n.IS_TEAM_GUEST))
    , policies(rows.column(n.ORGANIZATION_POLICIES))
    , custodianIds(rows.column(n.CUSTODIAN_ORG_ID))
    , custodianNames(rows.column(n.CUSTODIAN_ORG_NAME))
    , metadata(rows.column(n.METADATA))
    , floatsToTop(rows.column(n.FLOATS_TO_TOP_MESSAGE_ID))
{
}

std::shared_ptr<model::Conversation> DataWarehouse::assembleConversation(
    DataWarehouseRows::Reader& rows, size_t row, const RoomColumns& c, bool& repaired)
{
    repaired = false;
    auto room = std::make_shared<model::Conversation>(rows.id(row, c.id));
    room->setTitle(rows.takeText(row, c.title));
    room->isRead = rows.flag(row, c.isRead);
    room->isMuted = rows.flag(row, c.muted);
    room->isOneOnOne = rows.flag(row, c.oneOnOne);
    room->setVantorUrl(rows.takeText(row, c.vantorUrl));
    room->setTitleEncryptionKeyUrl(rows.takeText(row, c.titleKey));
    room->isTitleDecrypted = rows.flag(row, c.titleDecrypted);
    room->setDefaultEncryptionKeyUrl(rows.takeText(row, c.defaultKey));
    room->isFavorite = rows.flag(row, c.favorite);
    room->isLocked = rows.flag(row, c.locked);
    room->lastReadableDate = rows.integer(row, c.lastReadable);
    room->lastSeenDate = rows.integer(row, c.lastSeen);
    room->lastImportantDate = rows.integer(row, c.lastImportant);
    room->lastImportantTtlDate = rows.integer(row, c.lastImportantTtl);
    room->setKmsResourceUrl(rows.takeText(row, c.kms));
    room->isShell = rows.flag(row, c.shell);
    room->mentionNotificationSetting = static_cast<int32_t>(rows.integer(row, c.mentionSetting));
    room->messageNotificationSetting = static_cast<int32_t>(rows.integer(row, c.messageSetting));
    room->isExternallyOwned = rows.flag(row, c.externallyOwned);
    room->setDataRetentionUrl(rows.takeText(row, c.retentionUrl));
    room->setAclUrl(rows.takeText(row, c.aclUrl));
    room->isTeamGuest = rows.flag(row, c.teamGuest);

    auto orgs = DataWarehouseSerializers::getCustodianOrgs(rows.text(row, c.policies));
    if (orgs.empty())
        orgs = legacyCustodians(rows.text(row, c.custodianIds), rows.text(row, c.custodianNames));
    room->setCustodianOrgs(std::move(orgs));

    Metadata metadata = decodeMetadata(rows.text(row, c.metadata));
    std::vector<model::Interval> kept;
    kept.reserve(metadata.intervals.size());
    for (const auto& interval : metadata.intervals) {
        if (!isBound(interval.start) || !isBound(interval.end))
            kept.push_back(interval);
    }
    repaired = kept != metadata.intervals;
    room->setContinuousIntervals(std::move(kept));
    room->setMissingClocks(std::move(metadata.missingClocks));

    const teliq::guid roomId = room->getConversationId();
    const teliq::guid floatsToTopId = rows.id(row, c.floatsToTop);

    std::shared_ptr<model::Message> newest;
    auto latest = getMessagesSync(roomId, true, 1, 0);
    if (latest.empty())
        TELIQ_LOG(Warn, "Deserialised a conversation without any messages altogether: " + roomId.toTeliqString());
    else
        newest = latest.back();

    std::shared_ptr<model::Message> floatsToTop;
    if (!floatsToTopId.isNull() && newest) {
        if (floatsToTopId == newest->messageId) {
            floatsToTop = newest;
        } else {
            floatsToTop = getMessageSync(roomId, floatsToTopId);
            if (!floatsToTop)
                TELIQ_LOG(
                    Warn, "DB does not contain the float to top message although data indicates that it should exist.");
        }
    }
    room->setFloatsToTopMessage(floatsToTop);
    setConversationMessages(room, floatsToTop, newest);
    return room;
}

void DataWarehouse::setConversationMessages(const std::shared_ptr<model::Conversation>& room,
    std::shared_ptr<model::Message> first, std::shared_ptr<model::Message> second)
{
    if (first && second && first->messageId == second->messageId)
        first.reset();
    if (first && second && first->publishedTime > second->publishedTime) {
        TELIQ_LOG(Warn,
            "Message time stamps are out of order, conversation: " + room->getConversationId().toTeliqString()
                + " msg1: " + describe(first) + " msg2: " + describe(second));
        std::swap(first, second);
    }
    std::vector<std::shared_ptr<model::Message>> messages;
    std::vector<model::Interval> intervals;
    if (first) {
        messages.push_back(first);
        intervals.emplace_back(first->publishedTime, first->publishedTime);
    }
    if (second) {
        const model::Interval stored = IntervalUtils::findInterval(room, second, false);
        const int64_t upper = stored.end == kNoTime ? kNoTime : second->publishedTime;
        messages.push_back(second);
        intervals.emplace_back(second->publishedTime, upper);
    }
    room->setMessages(std::move(messages));
    room->setInMemoryIntervals(std::move(intervals));
}
