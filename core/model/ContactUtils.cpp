#include "core/model/ContactUtils.h"

#include "core/constants/CommonConstants.h"
#include "core/runtime/RootLogger.h"

namespace {

// The organisation of a user without one.
const teliq::guid consumerGuid;

std::string upper(const std::string& text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// From the last "@" to the end; empty without one.
std::string domainOf(const std::string& email)
{
    const std::size_t at = email.rfind('@');
    return at == std::string::npos ? std::string() : email.substr(at);
}

} // namespace

namespace teliq::ContactUtils {

model::Contact::ContactType mapAdapterToContactType(const transport::AdapterParticipant& participant)
{
    using model::Contact;
    const std::string& type = participant.type;
    const std::string& objectType = participant.objectType;
    const std::string& callType = participant.callParticipantType;

    if (callType == "RESOURCE_ROOM")
        return Contact::ORRANDEL_DEVICE;
    if (type == "TESSIL_SPACE" && objectType == "person")
        return Contact::ORRANDEL_DEVICE;
    if (callType == "MEETING_BRIDGE")
        return Contact::MEETING_BRIDGE;
    if (upper(type) == transport::ParticipantRobotString)
        return Contact::ROBOT;
    if (type == "bot")
        return Contact::ROBOT;
    if (type == transport::ParticipantBotString)
        return Contact::BOT;
    if (type == "webhook_integration")
        return Contact::BOT;
    if (type == transport::ParticipantOrrandelString)
        return Contact::ORRANDEL_DEVICE;
    if (type == "system")
        return Contact::ORRANDEL_DEVICE;
    if (objectType == "provider")
        return Contact::PROVIDER;
    if ((upper(type) == "PERSON" || type == "USER" || type.empty()) && (objectType == "person" || objectType.empty()))
        return Contact::USER;

    TELIQ_LOG(Error,
        "Unknown participant objectType:" + objectType + " or type:" + type + " for uuid "
            + participant.id.toTeliqString());
    return Contact::USER;
}

bool isExternalDomainContact(const teliq::guid& selfOrgId, const teliq::guid& contactOrgId,
    const std::string& selfEmail, const std::string& contactEmail)
{
    if (selfOrgId == consumerGuid)
        return false;
    if (!contactOrgId.isNull())
        return contactOrgId != selfOrgId;
    const std::string contactDomain = domainOf(contactEmail);
    return !contactDomain.empty() && contactDomain != domainOf(selfEmail);
}

} // namespace teliq::ContactUtils
