// Composition, lifecycle, the load of the stored rooms, the diagnostics dump
// and the telemetry callback of the conversation service.
#include "core/conversation/ConversationService.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/constants/ServiceTelemetry.h"
#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IMessageFlagsManager.h"
#include "core/conversation/IScheduledEventManager.h"
#include "core/conversation/ISyncManager.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/IContactService.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/Participant.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"

#include <chrono>
#include <sstream>

// Hears of every message the service announces, so that an acknowledgement
// that overtook its message is applied when the message arrives.
class ConversationService::ArrivalWatcher : public callbacks::ConversationService {
public:
    explicit ArrivalWatcher(std::weak_ptr<::ConversationService> service)
        : mService(std::move(service))
    {
    }
    void onMessagesArrived(teliq::guid roomId, std::vector<teliq::guid> messageIds, model::AlertType) override
    {
        if (auto service = mService.lock())
            service->applyPendingAcknowledgements(roomId, messageIds);
    }

private:
    std::weak_ptr<::ConversationService> mService;
};

ConversationService::ConversationService(
    teliq::handle<ICoreFramework> coreFramework, const ConversationServiceConfig& config)
    : mCoreFramework(std::move(coreFramework))
    , mConfig(std::make_shared<ConversationServiceConfig>(config))
{
}

ConversationService::~ConversationService() = default;

template <class T, class M> ConversationService::Seam<T> ConversationService::seamOf(const teliq::handle<M>& manager)
{
    Seam<T> seam;
    auto strong = std::weak_ptr<M>(manager).lock();
    if (auto typed = std::dynamic_pointer_cast<T>(strong)) {
        seam.handle = teliq::handle<T>(typed);
        seam.present = true;
    }
    return seam;
}

void ConversationService::initService()
{
    mConversationAdapter = createAdapterInstance();
    auto self = shared_from_this();
    mConversationAdapter->registerCallback(std::static_pointer_cast<IConversationAdapterCallback>(self));
    {
        auto core = mCoreFramework.get_shared();
        mContactService = core->getContactService();
        mTeamService = core->getTeamService();
    }
    mConversationModel = createModelInstance();
    {
        auto core = mCoreFramework.get_shared();
        mNetworkManager = core->getNetworkManager();
        mTimerManager = core->getTimerManager();
        mEncryptionService = core->getEncryptionService();
        mImageService = core->getImageService();
    }
    mConversationServiceFactory = createConversationFactoryInstance();
    mConversationServiceFactory->init();
    mConversationEncryptionManager = mConversationServiceFactory->getConversationEncryptionManager();
    mScheduledEventManager = mConversationServiceFactory->getScheduledEventManager();
    mParticipantManager = mConversationServiceFactory->getParticipantManager();
    mRoomSettingsManager
        = static_cast<const ConversationServiceFactory&>(*mConversationServiceFactory).getRoomSettingsManager();
    mMessageFlagsManager = mConversationServiceFactory->getMessageFlagsManager();
    mSharedContentManager = mConversationServiceFactory->getSharedContentManager();
    mRoomLifecycleManager = mConversationServiceFactory->getRoomLifecycleManager();
    mMissingMessagesManager = mConversationServiceFactory->getMissingMessageManager();
    mConversationMessageManager = mConversationServiceFactory->getConversationMessageManager();
    mConversationsManager
        = static_cast<const ConversationServiceFactory&>(*mConversationServiceFactory).getConversationsManager();
    mSyncManager = mConversationServiceFactory->getSyncManager();

    mRooms = seamOf<IConversationsManager>(mConversationsManager);
    mSync = seamOf<ISyncManager>(mSyncManager);
    mMessages = seamOf<IConversationMessageManager>(mConversationMessageManager);
    mFlags = seamOf<IMessageFlagsManager>(mMessageFlagsManager);
    mRoomSettings = seamOf<IRoomSettingsManager>(mRoomSettingsManager);
    mScheduledEvents = seamOf<IScheduledEventManager>(mScheduledEventManager);

    mArrivalWatcher = std::make_shared<ArrivalWatcher>(weak_from_this());
    registerCallback(mArrivalWatcher);

    auto telemetry = mCoreFramework.get_shared()->getTelemetryService();
    if (auto registry = std::dynamic_pointer_cast<StringAssociativeNotificationHelper<ITelemetryServiceCallback>>(
            std::weak_ptr<ITelemetryService>(telemetry).lock())) {
        registry->registerCallback(
            std::static_pointer_cast<ITelemetryServiceCallback>(self), {MessageTelemetryRecord::recordName});
    }
}

std::shared_ptr<IConversationAdapter> ConversationService::createAdapterInstance()
{
    auto network = mCoreFramework.get_shared()->getNetworkManager();
    auto adapter = std::make_shared<ConversationAdapter>(network, mCoreFramework);
    if (auto front = std::weak_ptr<network::INetworkManager>(network).lock())
        front->registerCallback(adapter, {"conversation", "status", "user"});
    return adapter;
}

std::shared_ptr<model::IConversationModel> ConversationService::createModelInstance()
{
    return std::make_shared<model::ConversationModel>(mCoreFramework);
}

std::shared_ptr<ConversationServiceFactory> ConversationService::createConversationFactoryInstance()
{
    return std::make_shared<ConversationServiceFactory>(mCoreFramework,
        teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(shared_from_this())),
        teliq::handle<model::IConversationModel>(mConversationModel),
        teliq::handle<IConversationAdapter>(mConversationAdapter), mConfig);
}

teliq::handle<ConversationServiceFactory> ConversationService::getConversationServiceFactory() const
{
    return teliq::handle<ConversationServiceFactory>(mConversationServiceFactory);
}

void ConversationService::deinitService()
{
    {
        std::lock_guard lock(mTypersTimerMutex);
        mTypersTimer.reset();
    }
    if (auto sync = mSync.get())
        sync->deinit();
}

bool ConversationService::onExit(std::function<void(bool)>)
{
    return true;
}

void ConversationService::onPowerEventHappened(PowerEvent event)
{
    if (auto sync = mSync.get())
        sync->onPowerEvent(event);
}

void ConversationService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args)
{
    if (auto sync = mSync.get())
        sync->onNetworkEvent(event, args);
}

int32_t ConversationService::getSyncStatus() const
{
    auto sync = mSync.get();
    return sync ? static_cast<int32_t>(sync->getSyncStatus().state) : static_cast<int32_t>(SyncStatus::NotInSync);
}

void ConversationService::populateInternalInitialStateFromPersistencyAsync(std::function<void(int)> callback)
{
    TELIQ_LOG(Info, "Fetching previous conversation state from persistency.");
    const int64_t start = std::chrono::steady_clock::now().time_since_epoch().count();
    std::weak_ptr<ConversationService> weakSelf = shared_from_this();
    mConversationModel->getConversationsFromPersistency(0,
        [weakSelf, callback, start](
            int status, const Rooms& rooms, const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies) {
            if (auto self = weakSelf.lock())
                self->onConversationsLoaded(status, rooms, policies, callback, start);
        });
    if (mConversationModel->getConversationHighWaterMark() == 0) {
        auto keys = std::dynamic_pointer_cast<encryption::EncryptionService>(
            std::weak_ptr<IEncryptionService>(mEncryptionService).lock());
        if (keys)
            keys->loadEncryptionTokensFromPersistency();
    }
    if (auto sync = mSync.get())
        sync->populateInternalInitialStateFromPersistencyAsync();
}

void ConversationService::onConversationsLoaded(int status, const Rooms& rooms,
    const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies, std::function<void(int)> callback,
    int64_t startNs)
{
    const int64_t nowNs = std::chrono::steady_clock::now().time_since_epoch().count();
    const double elapsedMs = static_cast<double>(nowNs - startNs) / 1e6;
    std::ostringstream text;
    text << elapsedMs;
    TELIQ_LOG(Info, "Deserialisation time: " + text.str());
    if (rooms.empty()) {
        TELIQ_LOG(Info, "Found no conversations in database.");
        notifyOnConversationsAdded({});
    } else if (auto roomsManager = mRooms.get()) {
        roomsManager->handleConversationsFromPersistency(rooms);
    } else {
        // Without a rooms manager the stored rooms go into memory as they are.
        for (const auto& room : rooms)
            mConversationModel->addConversationToMemory(room);
        notifyOnConversationsAdded(rooms);
    }
    mConversationModel->addOrUpdateDataRetentionPolicies(policies, false);
    mCoreFramework.get_shared()->notifyDatabaseInitializationState(ConversationsLoadedFromDatabase);
    int empty = 0;
    for (const auto& room : rooms)
        empty += room && room->getMessageCount() == 0;
    if (auto telemetry = std::weak_ptr<ITelemetryService>(mCoreFramework.get_shared()->getTelemetryService()).lock()) {
        telemetry->updateInteger(LoginTelemetryRecord::recordName, std::string(),
            LoginTelemetryRecord::deserialisationTime, static_cast<int>(elapsedMs), false);
        if (empty > 0)
            telemetry->updateInteger(LoginTelemetryRecord::recordName, std::string(),
                LoginTelemetryRecord::emptyConversationCount, empty, false);
    }
    if (callback)
        callback(status);
}

void ConversationService::onApplicationDiagnosticsRequired()
{
    const auto rooms = mConversationModel->getConversations();
    TELIQ_LOG(Debug, "Serialising conversation model for " + std::to_string(rooms.size()) + " conversations.");
    for (const auto& room : rooms) {
        if (!room)
            continue;
        const bool read = room->isRead;
        std::string line = "ConvId:" + room->getConversationId().toTeliqString() + ", is1-2-1:"
            + std::to_string(room->isOneOnOne ? 1 : 0) + ", isRead:" + std::to_string(read ? 1 : 0) + ", isMuted:"
            + std::to_string(room->isMuted ? 1 : 0) + ", isEphemeral:" + std::to_string(room->isEphemeral ? 1 : 0)
            + ", isProvisional:" + std::to_string(room->isProvisional ? 1 : 0)
            + ", LastReadableActivityDate:" + std::to_string(room->lastReadableDate.load())
            + ", LastSeenActivityDate:" + std::to_string(room->lastSeenDate.load()) + ", isDecrypted:"
            + std::to_string(room->isTitleDecrypted ? 1 : 0) + ", EncryptionKey:" + room->getDefaultEncryptionKeyUrl()
            + ", EncryptionKeyForTitle:" + room->getTitleEncryptionKeyUrl() + ", Published:0"
            + ", #participants: " + std::to_string(room->getParticipants().size());
        if (!read) {
            const int64_t seen = room->lastSeenDate;
            size_t unread = 0;
            for (const auto& message : room->getMessages())
                unread += message && message->publishedTime > seen;
            line += ", UnreadCount:" + std::to_string(unread);
        }
        TELIQ_LOG(Debug, line);
    }
    const auto mentions = mConversationModel->getMentions();
    TELIQ_LOG(Debug, "Serialising mentions model for " + std::to_string(mentions.size()) + " mentions.");
    for (const auto& mention : mentions) {
        if (mention)
            TELIQ_LOG(Debug,
                "ConvId:" + mention->conversationId.toTeliqString()
                    + ", MessageId:" + mention->messageId.toTeliqString());
    }
}

void ConversationService::onCreateEvent(
    std::string recordName, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (recordName != MessageTelemetryRecord::recordName || !context)
        return;
    if (!context->eventTree)
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
    // The composition metrics at their defaults; a send fills in what it saw.
    namespace compose = MessageTelemetryRecord::ComposeInfo;
    auto& node = *context->eventTree;
    node.attachBoolean(compose::hasRichText, false);
    node.attachInteger(compose::mentionCount, 0);
    for (const auto* key : {&compose::hasStrong, &compose::hasBold, &compose::hasItalics, &compose::hasEm,
             &compose::hasPre, &compose::hasCode, &compose::hasBreak, &compose::hasParagraph, &compose::hasListItem,
             &compose::hasOrderedList, &compose::hasUnorderedList, &compose::hasAnchor, &compose::hasBlockquote,
             &compose::fromMarkdown})
        node.attachBoolean(*key, false);
    node.attachString(compose::programmingLanguages, std::string());
}

teliq::guid ConversationService::selfId()
{
    return mContactService.get_shared()->getSelfContactId();
}
