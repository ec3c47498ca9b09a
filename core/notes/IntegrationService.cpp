#include "core/notes/IntegrationService.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Participant.h"
#include "core/network/INetworkManager.h"
#include "core/notes/IntegrationAdapter.h"
#include "core/notes/IntegrationModel.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

const std::string IntegrationService::kServiceUrlSetting = "integrationsServiceUrl";

IntegrationService::IntegrationService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

void IntegrationService::initService()
{
    auto core = mCoreFramework.get_shared();
    mModel = std::make_shared<model::IntegrationModel>(core->getDataWarehouse());
    mAdapter
        = std::make_shared<IntegrationAdapter>(core->getNetworkManager(), core->getValue(kServiceUrlSetting, nullptr));
    mContactService = core->getContactService();
    mConversationService = core->getConversationService();
}

std::shared_ptr<model::Integration> IntegrationService::getIntegration(const teliq::guid& id)
{
    return mModel->getIntegration(id);
}

std::vector<teliq::guid> IntegrationService::getIntegrationsForRoom(
    const teliq::guid& roomId, std::function<void(const std::vector<teliq::guid>&, bool failed)> callback)
{
    const teliq::guid& conversationId = roomId;
    TELIQ_ASSERT(!conversationId.isNull());
    std::weak_ptr<IntegrationService> weak = shared_from_this();
    mAdapter->getIntegrationsForRoom(roomId,
        [weak, roomId, callback = std::move(callback)](
            const std::vector<transport::AdapterIntegration>& list, bool failed) {
            auto self = weak.lock();
            if (!self)
                return;
            if (failed) {
                TELIQ_LOG(Error, "Could not get integrations for conversation " + roomId.toTeliqString());
                if (callback)
                    callback({}, true);
                return;
            }
            auto contacts = self->mContactService.get_shared();
            std::vector<std::shared_ptr<model::Integration>> integrations;
            for (const auto& group : list) {
                for (const auto& entry : group.data) {
                    integrations.push_back(std::make_shared<model::Integration>(group.integrationType, entry.id,
                        entry.roomId, contacts->getContact(entry.creatorId, false), entry.avatarUrl, entry.webhookUrl,
                        entry.displayName));
                }
            }
            const auto ids = self->mModel->createOrUpdateIntegrations(integrations, roomId);
            if (callback)
                callback(ids, false);
        });
    return mModel->getIntegrationsForConversation(roomId);
}

void IntegrationService::removeIntegrationInRoom(
    const teliq::guid& roomId, const teliq::guid& integrationId, std::function<void(bool failed)> callback)
{
    // Every early stop reports a failure, so that the caller is never left waiting.
    auto refuse = [&callback](const std::string& why) {
        TELIQ_LOG(Error, why);
        if (callback)
            callback(true);
    };
    const auto room = mConversationService.get_shared()->getConversation(roomId);
    if (!room)
        return refuse("Integration removal: no such room " + roomId.toTeliqString());
    const teliq::guid selfId = mContactService.get_shared()->getSelfContactId();
    const auto participant = selfId.isNull() ? nullptr : room->getParticipant(selfId);
    const bool moderator = participant && participant->isModerator.load();
    const auto integration = getIntegration(integrationId);
    if (!integration)
        return refuse("Integration removal: no such integration " + integrationId.toTeliqString());
    const bool creator = integration->creator && !selfId.isNull() && integration->creator->getId() == selfId;
    if (!moderator && !creator)
        return refuse("Integration removal not allowed: " + integrationId.toTeliqString());

    std::weak_ptr<IntegrationService> weak = shared_from_this();
    mAdapter->removeIntegration(
        integrationId, integration->integrationType, [weak, integrationId, callback](bool failed) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!failed)
                self->mModel->removeIntegrations({integrationId});
            if (callback)
                callback(failed);
        });
}
