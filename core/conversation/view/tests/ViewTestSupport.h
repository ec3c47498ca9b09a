// Test doubles of the services the conversation view reaches through the
// core framework, a resource loader with the English texts and English dates,
// and small record makers.
#pragma once

#include "core/conversation/view/EnglishTexts.h"
#include "core/conversation/view/ResourceLoaderBase.h"
#include "core/model/AuxiliaryDevice.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/IPresenceService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace view_test {

// Pins the local time zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ")) {
            mPrevious = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (mPrevious) {
            setenv("TZ", mPrevious->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> mPrevious;
};

inline std::string formatLocal(int64_t ms, const char* pattern)
{
    const time_t seconds = static_cast<time_t>(ms / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[128];
    std::strftime(buffer, sizeof buffer, pattern, &parts);
    return buffer;
}

// English texts; dates in English in the local time zone, "Today" and
// "Yesterday" relative to `today` (milliseconds).
class EnglishResourceLoader : public ResourceLoaderBase {
public:
    int64_t today = 0;
    std::map<std::string, std::string> resources;
    mutable int loadCount = 0;

    std::string loadTemplate(const std::string& name, const std::string& extension) const override
    {
        ++loadCount;
        const auto found = resources.find(name + extension);
        return found == resources.end() ? std::string() : found->second;
    }
    std::string getNonLocalizedString(NonLocalizedString) const override { return {}; }
    std::string getLocalizedString(LocalizedString id) const override { return std::string(EnglishTexts::text(id)); }
    std::string getLocalizedStringWithParams(LocalizedStringWithParams id) const override
    {
        return std::string(EnglishTexts::text(id));
    }
    std::string getLocalizedDatetimeEx(int64_t ms) const override
    {
        const std::string day = formatLocal(ms, "%Y-%m-%d");
        if (day == formatLocal(today, "%Y-%m-%d")) {
            return getLocalizedString(LocalizedString::Today);
        }
        if (day == formatLocal(today - 86400000, "%Y-%m-%d")) {
            return getLocalizedString(LocalizedString::Yesterday);
        }
        return formatLocal(ms, "%a, %b %d, %Y");
    }
    LocalizedDateTimeComponents getLocalizedDateTimeComponents(int64_t ms) const override
    {
        return {formatLocal(ms, "%Y"), formatLocal(ms, "%b"), formatLocal(ms, "%d"), formatLocal(ms, "%H:%M")};
    }
    std::string getLocalizedDatetime(int64_t ms) const override { return formatLocal(ms, "%b %d, %Y %H:%M"); }
    std::string getLocalizedDatetimeAbsolute(int64_t ms) const override { return getLocalizedDatetime(ms); }

    void processOnClickForLinkInMessage(const std::string&, const std::string&) override { }
    void startOneToOneConversation(const teliq::guid&) override { }
    void previewFile(const teliq::guid&, const teliq::guid&, int) override { }
    void editWhiteboard(const teliq::guid&, const std::string&) override { }
    void goToRoom(const teliq::guid&) override { }
    void goToMeeting(const std::string&, int64_t) override { }
    void deleteMessage(const teliq::guid&) override { }
    void copyToClipboard(const std::string&) override { }
    void avatarMouseEvent(const std::string&, const teliq::guid&, int, int, int, int) override { }
    void scrollEvent(int, int) override { }
    void subscribePresence(const teliq::guid&, const std::vector<teliq::guid>&) override { }
};

class FakeContactService : public IContactService {
public:
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
    teliq::guid selfId;

    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        auto& contact = contacts[id];
        if (!contact) {
            contact = std::make_shared<model::Contact>(id);
        }
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return getContact(selfId, false); }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
};

class FakeConversationService : public IConversationService {
public:
    bool flags = false;

    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    bool isFlagsAvailable() override { return flags; }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>&, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return {};
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid&, const std::string&) override
    {
        return nullptr;
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
};

class FakePresenceService : public IPresenceService {
public:
    bool visualisation = true;
    std::map<teliq::guid, model::Presence> presences;

    bool isVisualisationEnabled() override { return visualisation; }
    model::Presence getCachedPresence(const teliq::guid& id) override
    {
        const auto found = presences.find(id);
        return found == presences.end() ? model::Presence{id} : found->second;
    }
};

class FakeAuxiliaryDeviceService : public IAuxiliaryDeviceService {
public:
    std::shared_ptr<model::AuxiliaryDevice> selected;

    void createOrUpdateAuxiliaryDevices(const std::vector<transport::AdapterAuxiliaryDevice>&, bool, bool) override { }
    std::shared_ptr<model::AuxiliaryDevice> getSelectedAuxiliaryDevice() override { return selected; }
};

class FakeCoreFramework : public ICoreFramework {
public:
    std::shared_ptr<FakeContactService> contacts = std::make_shared<FakeContactService>();
    std::shared_ptr<FakeConversationService> conversations = std::make_shared<FakeConversationService>();
    std::shared_ptr<FakePresenceService> presence = std::make_shared<FakePresenceService>();
    std::shared_ptr<FakeAuxiliaryDeviceService> devices = std::make_shared<FakeAuxiliaryDeviceService>();

    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IContactService> getContactService() override { return std::shared_ptr<IContactService>(contacts); }
    teliq::handle<IConversationService> getConversationService() override
    {
        return std::shared_ptr<IConversationService>(conversations);
    }
    teliq::handle<IPresenceService> getPresenceService() override
    {
        return std::shared_ptr<IPresenceService>(presence);
    }
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return std::shared_ptr<IAuxiliaryDeviceService>(devices);
    }
};

inline teliq::guid guidOf(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return teliq::guid(std::string(text));
}

// A contact whose details have arrived.
inline std::shared_ptr<model::Contact> makeContact(int n, const std::string& name,
    model::Contact::ContactType type = model::Contact::USER, const std::string& email = {}, bool external = false)
{
    auto contact = std::make_shared<model::Contact>(guidOf(n));
    contact->setDisplayName(name);
    contact->setType(type);
    contact->setEmail(email);
    contact->isExternal = external;
    contact->isPlaceholder = false;
    return contact;
}

inline std::shared_ptr<model::Message> makeMessage(model::MessageType type, int id, const std::string& text,
    std::shared_ptr<model::Contact> sender, int64_t time, std::shared_ptr<model::IMessageObject> object = nullptr)
{
    return std::make_shared<model::Message>(type, guidOf(id), text, model::RichText, std::move(sender),
        std::move(object), std::string(), time, true, false, false, false, std::vector<model::SharedContent>{},
        std::string());
}

inline std::shared_ptr<model::ScheduledEvent> makeEvent(
    const std::string& title, std::shared_ptr<model::Contact> organizer, bool decrypted = true, bool cancelled = false)
{
    return std::make_shared<model::ScheduledEvent>(guidOf(900), "meeting-1", title, 1700000000000, 1700003600000, false,
        std::move(organizer), "Room 4", 0, cancelled, decrypted, std::string());
}

} // namespace view_test
