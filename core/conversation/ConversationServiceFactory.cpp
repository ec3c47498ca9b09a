#include "core/conversation/ConversationServiceFactory.h"

#include "core/conversation/ConversationMessageManager.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationsManager.h"
#include "core/conversation/MissingMessagesManager.h"
#include "core/conversation/ParticipantManager.h"
#include "core/conversation/RoomLifecycleManager.h"
#include "core/conversation/SyncManager.h"
#include "core/encryption/ConversationEncryptionManager.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"

ConversationServiceFactory::ConversationServiceFactory(teliq::handle<ICoreFramework> coreFramework,
    teliq::handle<ConversationServiceBase> conversationService, teliq::handle<model::IConversationModel> model,
    teliq::handle<IConversationAdapter> adapter, std::shared_ptr<ConversationServiceConfig> config)
    : mCoreFramework(std::move(coreFramework))
    , mConversationService(std::move(conversationService))
    , mModel(std::move(model))
    , mAdapter(std::move(adapter))
    , mConfig(config ? std::move(config) : std::make_shared<ConversationServiceConfig>())
{
}

ConversationServiceFactory::~ConversationServiceFactory()
{
    // The list lets go first, from its last entry to its first.
    mInits.clear();
    while (!mManagers.empty())
        mManagers.pop_back();
}

template <class T> void ConversationServiceFactory::list(const std::shared_ptr<T>& manager)
{
    if (!manager)
        return;
    mManagers.push_back(manager);
    if constexpr (std::is_base_of_v<IConversationServiceManager, T>) {
        IConversationServiceManager* raw = manager.get();
        mInits.push_back([raw] { raw->init(); });
    } else if constexpr (std::is_same_v<T,
                             IConversationEncryptionManager> || std::is_same_v<T, ISharedContentManager>) {
        T* raw = manager.get();
        mInits.push_back([raw] { raw->init(); });
    } else {
        // A manager whose interface lives in a lower layer initialises
        // through the common base when its class has it.
        if (auto* managed = dynamic_cast<IConversationServiceManager*>(manager.get()))
            mInits.push_back([managed] { managed->init(); });
    }
}

void ConversationServiceFactory::init()
{
    const teliq::handle<ConversationServiceFactory> self(shared_from_this());

    mMessageFlagsManager = createMessageFlagsManager();
    list(mMessageFlagsManager);
    mMissingMessagesManager = MissingMessagesManager::createInstance(mAdapter, mCoreFramework);
    list(mMissingMessagesManager);
    mSyncManager = createSyncManager();
    list(mSyncManager);
    mRoomLifecycleManager = std::make_shared<RoomLifecycleManager>(self, mCoreFramework, mConfig);
    list(mRoomLifecycleManager);
    mEncryptionManager = std::make_shared<ConversationEncryptionManager>(
        teliq::handle<IConversationServiceFactory>(std::static_pointer_cast<IConversationServiceFactory>(
            std::shared_ptr<ConversationServiceFactory>(shared_from_this()))),
        mCoreFramework);
    list(mEncryptionManager);
    mScheduledEventManager = createScheduledEventManager();
    list(mScheduledEventManager);
    mParticipantManager = std::make_shared<ParticipantManager>(self, mCoreFramework);
    list(mParticipantManager);
    mSharedContentManager = createSharedContentManager();
    list(mSharedContentManager);
    mRoomSettingsManager = createRoomSettingsManager();
    list(mRoomSettingsManager);
    mConversationsManager = createConversationsManager();
    list(mConversationsManager);
    mMessageManager = createConversationMessageManagerInstance();
    list(mMessageManager);

    for (const auto& initialise : mInits)
        initialise();
}

std::shared_ptr<ISyncManager> ConversationServiceFactory::createSyncManager()
{
    return std::make_shared<SyncManager>(mCoreFramework, teliq::handle<ConversationServiceFactory>(shared_from_this()));
}

std::shared_ptr<IConversationsManager> ConversationServiceFactory::createConversationsManager()
{
    return std::make_shared<ConversationsManager>(
        teliq::handle<ConversationServiceFactory>(shared_from_this()), mCoreFramework, mConfig);
}

std::shared_ptr<IConversationMessageManager> ConversationServiceFactory::createConversationMessageManagerInstance()
{
    return std::make_shared<ConversationMessageManager>(
        teliq::handle<ConversationServiceFactory>(shared_from_this()), mCoreFramework, mConfig);
}

teliq::handle<IConversationMessageManager> ConversationServiceFactory::getConversationMessageManager() const
{
    return teliq::handle<IConversationMessageManager>(mMessageManager);
}

teliq::handle<IConversationEncryptionManager> ConversationServiceFactory::getConversationEncryptionManager() const
{
    return teliq::handle<IConversationEncryptionManager>(mEncryptionManager);
}

teliq::handle<IMessageFlagsManager> ConversationServiceFactory::getMessageFlagsManager() const
{
    return teliq::handle<IMessageFlagsManager>(mMessageFlagsManager);
}

teliq::handle<IMissingMessagesManager> ConversationServiceFactory::getMissingMessageManager() const
{
    return teliq::handle<IMissingMessagesManager>(mMissingMessagesManager);
}

teliq::handle<IParticipantManager> ConversationServiceFactory::getParticipantManager() const
{
    return teliq::handle<IParticipantManager>(mParticipantManager);
}

teliq::handle<IRoomLifecycleManager> ConversationServiceFactory::getRoomLifecycleManager() const
{
    return teliq::handle<IRoomLifecycleManager>(mRoomLifecycleManager);
}

teliq::handle<IRoomSettingsManager> ConversationServiceFactory::getRoomSettingsManager() const
{
    return teliq::handle<IRoomSettingsManager>(mRoomSettingsManager);
}

teliq::handle<IScheduledEventManager> ConversationServiceFactory::getScheduledEventManager() const
{
    return teliq::handle<IScheduledEventManager>(mScheduledEventManager);
}

teliq::handle<ISharedContentManager> ConversationServiceFactory::getSharedContentManager() const
{
    return teliq::handle<ISharedContentManager>(mSharedContentManager);
}

teliq::handle<IConversationsManager> ConversationServiceFactory::getConversationsManager() const
{
    return teliq::handle<IConversationsManager>(mConversationsManager);
}

teliq::handle<ISyncManager> ConversationServiceFactory::getSyncManager() const
{
    return teliq::handle<ISyncManager>(mSyncManager);
}

teliq::handle<IConversationService> ConversationServiceFactory::getConversationService()
{
    std::shared_ptr<ConversationServiceBase> service
        = std::weak_ptr<ConversationServiceBase>(mConversationService).lock();
    return teliq::handle<IConversationService>(std::weak_ptr<IConversationService>(service));
}

teliq::handle<IConversationChangeNotifier> ConversationServiceFactory::getConversationChangeNotifier()
{
    std::shared_ptr<ConversationServiceBase> service
        = std::weak_ptr<ConversationServiceBase>(mConversationService).lock();
    return teliq::handle<IConversationChangeNotifier>(std::weak_ptr<IConversationChangeNotifier>(service));
}

teliq::handle<IConversationAdapter> ConversationServiceFactory::getConversationAdapter()
{
    return mAdapter;
}

teliq::handle<model::IConversationModel> ConversationServiceFactory::getConversationModel()
{
    return mModel;
}

teliq::handle<IRoomSettingsManager> ConversationServiceFactory::getRoomSettingsManager()
{
    return static_cast<const ConversationServiceFactory*>(this)->getRoomSettingsManager();
}

teliq::handle<IConversationsManager> ConversationServiceFactory::getConversationsManager()
{
    return static_cast<const ConversationServiceFactory*>(this)->getConversationsManager();
}

teliq::handle<IConversationEncryptionManager> ConversationServiceFactory::getConversationEncryptionManager()
{
    return static_cast<const ConversationServiceFactory*>(this)->getConversationEncryptionManager();
}

teliq::handle<IConversationMessageManager> ConversationServiceFactory::getConversationMessageManager()
{
    return static_cast<const ConversationServiceFactory*>(this)->getConversationMessageManager();
}

teliq::handle<ISharedContentManager> ConversationServiceFactory::getSharedContentManager()
{
    return static_cast<const ConversationServiceFactory*>(this)->getSharedContentManager();
}
