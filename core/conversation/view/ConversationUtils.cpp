#include "core/conversation/view/ConversationUtils.h"

#include "core/conversation/view/ContactModelUtils.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/TextFill.h"
#include "core/model/AuxiliaryDevice.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/Participant.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>

namespace {
using LS = LocalizedString;
using LP = LocalizedStringWithParams;

std::shared_ptr<model::Contact> contactFor(const teliq::handle<ICoreFramework>& coreFramework, const teliq::guid& id)
{
    return coreFramework.get_shared()->getContactService().get_shared()->getContact(id, true);
}
} // namespace

std::string ConversationUtils::stringApplyFormat(const std::string& format, const std::vector<std::string>& values)
{
    return ::stringApplyFormat(format, values);
}

std::string ConversationUtils::getConversationTitle(const std::shared_ptr<const IResourceLoader>& resourceLoader,
    const teliq::handle<ICoreFramework>& coreFramework, const std::shared_ptr<model::Conversation>& conversation,
    const teliq::guid& selfId)
{
    TELIQ_ASSERT(conversation);
    if (!conversation) {
        return {};
    }
    if (!conversation->isTitleDecrypted && !conversation->isProvisional) {
        return resourceLoader->getLocalizedString(LS::DecryptingTitle);
    }
    if (conversation->isGeneralRoom()) {
        return resourceLoader->getLocalizedString(LS::General);
    }
    const std::string storedTitle = conversation->getTitle();
    if (!storedTitle.empty() && !conversation->isOneOnOne) {
        return storedTitle;
    }
    const std::string untitled = resourceLoader->getLocalizedString(LS::Untitled);
    if (conversation->isOneOnOne) {
        const auto other = getOtherParticipantInOne2One(resourceLoader, coreFramework, conversation, selfId);
        const auto contact = contactFor(coreFramework, other);
        if (contact && !contact->getId().isNull()) {
            return contact->isPlaceholder ? std::string()
                                          : model::ContactModelUtils::getDisplayName(resourceLoader, contact);
        }
        const std::string title = conversation->getTitle();
        return title.empty() ? untitled : title;
    }

    std::vector<std::shared_ptr<model::Participant>> others = conversation->getParticipants();
    std::erase_if(others, [&](const std::shared_ptr<model::Participant>& participant) {
        return !participant || !participant->contact || participant->contact->getId() == selfId
            || participant->contact->getType() == model::Contact::ORRANDEL_DEVICE;
    });
    const std::size_t count = others.size();
    if (count == 0) {
        return untitled;
    }
    const auto first = contactFor(coreFramework, others[0]->contact->getId());
    if (count == 1) {
        if (!first || first->isPlaceholder) {
            return {};
        }
        const auto self = contactFor(coreFramework, selfId);
        return stringApplyFormat(resourceLoader->getLocalizedStringWithParams(LP::TwoNames),
            {model::ContactModelUtils::getShortName(resourceLoader, self),
                model::ContactModelUtils::getShortName(resourceLoader, first)});
    }
    const auto second = contactFor(coreFramework, others[1]->contact->getId());
    if (!first || first->isPlaceholder || !second || second->isPlaceholder) {
        return {};
    }
    const std::string a = model::ContactModelUtils::getShortName(resourceLoader, first);
    const std::string b = model::ContactModelUtils::getShortName(resourceLoader, second);
    if (count == 2) {
        return stringApplyFormat(resourceLoader->getLocalizedStringWithParams(LP::TwoNames), {a, b});
    }
    const auto textId = count == 3 ? LP::TwoNamesOneOther : LP::TwoNamesOthers;
    return stringApplyFormat(resourceLoader->getLocalizedStringWithParams(textId), {a, b, std::to_string(count - 2)});
}

teliq::guid ConversationUtils::getOtherParticipantInOne2One(const std::shared_ptr<const IResourceLoader>&,
    const teliq::handle<ICoreFramework>& coreFramework, const std::shared_ptr<model::Conversation>& conversation,
    const teliq::guid& selfId)
{
    if (!conversation || !conversation->isOneOnOne) {
        return {};
    }
    auto participants = conversation->getParticipants();
    std::erase_if(participants, [](const auto& participant) { return !participant || !participant->contact; });
    const std::string roomId = conversation->getConversationId().toTeliqString();
    if (participants.size() >= 3) {
        TELIQ_LOG(Debug,
            std::to_string(participants.size()) + " participants in a 1:1 room (" + roomId
                + "). Going to try to figure out who the other participant is");
    }
    const auto device
        = coreFramework.get_shared()->getAuxiliaryDeviceService().get_shared()->getSelectedAuxiliaryDevice();
    if (device) {
        const teliq::guid deviceId = device->getId();
        const auto isDevice = [&](const auto& participant) { return participant->contact->getId() == deviceId; };
        const auto firstDevice = std::find_if(participants.begin(), participants.end(), isDevice);
        if (firstDevice != participants.end()) {
            TELIQ_LOG(Debug,
                "Not interested in paired device in a 1:1 room (" + roomId
                    + "). deviceId: " + (*firstDevice)->contact->getId().toTeliqString());
            std::erase_if(participants, isDevice);
        }
    }
    if (participants.size() == 2) {
        for (const auto& participant : participants) {
            if (participant->contact->getId() != selfId) {
                return participant->contact->getId();
            }
        }
        return {};
    }
    TELIQ_LOG(Debug, "Not interested in other users paired device in a 1:1 room (" + roomId + "). Try to remove");
    for (const auto& participant : participants) {
        if (participant->contact->getId() != selfId
            && participant->contact->getType() != model::Contact::ORRANDEL_DEVICE) {
            TELIQ_LOG(
                Debug, "Not interested in other users paired device in a 1:1 room (" + roomId + "). Remove successful");
            return participant->contact->getId();
        }
    }
    return {};
}
