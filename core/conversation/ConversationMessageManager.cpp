// The message manager's class: construction, init and identifiers.
#include "core/conversation/ConversationMessageManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/ISyncManager.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IImageService.h"
#include "core/richtext/HyperlinkReplacer.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"

ConversationMessageManager::ConversationMessageManager(teliq::handle<ConversationServiceFactory> factory,
    teliq::handle<ICoreFramework> coreFramework, std::shared_ptr<ConversationServiceConfig> config)
    : mVirusScannerBotId(defaultVirusScannerBotId)
    , mFactory(std::move(factory))
    , mConfig(config ? std::move(config) : std::make_shared<ConversationServiceConfig>())
    , mCoreFramework(std::move(coreFramework))
{
}

ConversationMessageManager::~ConversationMessageManager() = default;

void ConversationMessageManager::init()
{
    auto core = mCoreFramework.get_shared();
    mEncryptionService = core->getEncryptionService();
    mContactService = core->getContactService();
    mImageService = core->getImageService();
    mTelemetryService = core->getTelemetryService();

    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mConversationModel = factory->getConversationModelHandle();
    mConversationAdapter = factory->getConversationAdapterHandle();
    mConversationsManager = static_cast<const ConversationServiceFactory&>(*factory).getConversationsManager();
    mMissingMessagesManager = factory->getMissingMessageManager();
    mParticipantManager = factory->getParticipantManager();
    mScheduledEventManager = factory->getScheduledEventManager();
    mSharedContentManager = factory->getSharedContentManager();
    mConversationEncryptionManager = factory->getConversationEncryptionManager();
    mRoomLifecycleManager = factory->getRoomLifecycleManager();

    mRichTextTransformer = std::make_shared<RichTextTransformer>(
        std::make_shared<HyperlinkReplacer>(HyperlinkReplacer::usedInClientSetOfMatchers));

    if (auto missing = std::weak_ptr<IMissingMessagesManager>(mMissingMessagesManager).lock()) {
        missing->addListener(std::static_pointer_cast<MissingMessagesManagerCallback>(shared_from_this()));
        // The schedule of missing messages runs while the client is not yet
        // in step with the service.
        bool inSync = false;
        if (auto sync = std::weak_ptr<ISyncManager>(factory->getSyncManager()).lock())
            inSync = sync->isInSyncWithTeliqBackend();
        missing->enable(!inSync);
    }
}

void ConversationMessageManager::forwardScheduleActivity(const transport::AdapterActivity& /*activity*/)
{
}
