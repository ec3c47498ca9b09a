// The composition root of the conversation service's managers: it makes the
// eleven managers in a fixed order, owns each of them, and only then calls
// init() on each in the same order, so that any manager may take the handle
// of any other from the factory while it initialises. Managers refer to each
// other only through weak handles; releasing the factory releases them all.
//
// The managers of later parts of the service are made by the virtual
// create... operations; until a manager exists its getter's handle is empty.
#pragma once

#include "core/conversation/ConversationServiceConfig.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/IMissingMessagesManager.h"
#include "core/conversation/IParticipantManager.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/model/IConversationServiceFactory.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <vector>

class ICoreFramework;
class IConversationAdapter;
class IConversationEncryptionManager;
class ConversationServiceBase;

namespace model {
class IConversationModel;
}

class ConversationServiceFactory : public IConversationServiceFactory,
                                   public std::enable_shared_from_this<ConversationServiceFactory> {
public:
    ConversationServiceFactory(teliq::handle<ICoreFramework> coreFramework,
        teliq::handle<ConversationServiceBase> conversationService, teliq::handle<model::IConversationModel> model,
        teliq::handle<IConversationAdapter> adapter, std::shared_ptr<ConversationServiceConfig> config);
    ~ConversationServiceFactory() override;

    // Makes and initialises the managers; once, on a factory owned by a shared pointer.
    void init();

    virtual std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance();

    teliq::handle<IConversationMessageManager> getConversationMessageManager() const;
    teliq::handle<IConversationEncryptionManager> getConversationEncryptionManager() const;
    teliq::handle<IMessageFlagsManager> getMessageFlagsManager() const;
    teliq::handle<IMissingMessagesManager> getMissingMessageManager() const;
    teliq::handle<IParticipantManager> getParticipantManager() const;
    teliq::handle<IRoomLifecycleManager> getRoomLifecycleManager() const;
    teliq::handle<IRoomSettingsManager> getRoomSettingsManager() const;
    teliq::handle<IScheduledEventManager> getScheduledEventManager() const;
    teliq::handle<ISharedContentManager> getSharedContentManager() const;
    teliq::handle<IConversationsManager> getConversationsManager() const;
    teliq::handle<ISyncManager> getSyncManager() const;

    // The four handles given to the constructor.
    teliq::handle<ICoreFramework> getCoreFramework() const { return mCoreFramework; }
    teliq::handle<ConversationServiceBase> getConversationServiceBase() const { return mConversationService; }
    teliq::handle<model::IConversationModel> getConversationModelHandle() const { return mModel; }
    teliq::handle<IConversationAdapter> getConversationAdapterHandle() const { return mAdapter; }
    std::shared_ptr<ConversationServiceConfig> getConfig() const { return mConfig; }

    // What the lower layers take from the factory.
    teliq::handle<IConversationService> getConversationService() override;
    teliq::handle<IConversationChangeNotifier> getConversationChangeNotifier() override;
    teliq::handle<IConversationAdapter> getConversationAdapter() override;
    teliq::handle<model::IConversationModel> getConversationModel() override;
    teliq::handle<IRoomSettingsManager> getRoomSettingsManager() override;
    teliq::handle<IConversationsManager> getConversationsManager() override;
    teliq::handle<IConversationEncryptionManager> getConversationEncryptionManager() override;
    teliq::handle<IConversationMessageManager> getConversationMessageManager() override;
    teliq::handle<ISharedContentManager> getSharedContentManager() override;

protected:
    // The managers of later parts of the service; empty until they exist.
    virtual std::shared_ptr<IMessageFlagsManager> createMessageFlagsManager();
    virtual std::shared_ptr<ISyncManager> createSyncManager();
    virtual std::shared_ptr<IScheduledEventManager> createScheduledEventManager();
    virtual std::shared_ptr<ISharedContentManager> createSharedContentManager();
    virtual std::shared_ptr<IRoomSettingsManager> createRoomSettingsManager();
    virtual std::shared_ptr<IConversationsManager> createConversationsManager();

private:
    template <class T> void list(const std::shared_ptr<T>& manager);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<IConversationAdapter> mAdapter;
    std::shared_ptr<ConversationServiceConfig> mConfig;

    std::shared_ptr<IConversationMessageManager> mMessageManager;
    std::shared_ptr<IConversationEncryptionManager> mEncryptionManager;
    std::shared_ptr<IMessageFlagsManager> mMessageFlagsManager;
    std::shared_ptr<IMissingMessagesManager> mMissingMessagesManager;
    std::shared_ptr<IParticipantManager> mParticipantManager;
    std::shared_ptr<IRoomLifecycleManager> mRoomLifecycleManager;
    std::shared_ptr<IRoomSettingsManager> mRoomSettingsManager;
    std::shared_ptr<IScheduledEventManager> mScheduledEventManager;
    std::shared_ptr<ISharedContentManager> mSharedContentManager;
    std::shared_ptr<IConversationsManager> mConversationsManager;
    std::shared_ptr<ISyncManager> mSyncManager;

    // Every manager once more, in creation order: what init() walks.
    std::vector<std::shared_ptr<void>> mManagers;
    std::vector<std::function<void()>> mInits;
};
