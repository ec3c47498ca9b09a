#include "core/notes/VoicemailService.h"

#include "core/model/IContactService.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkEvent.h"
#include "core/notes/VoicemailAdapter.h"
#include "core/notes/VoicemailModel.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"

VoicemailService::VoicemailService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

void VoicemailService::initService()
{
    if (!mAdapter) {
        mNetworkManager = mCoreFramework.get_shared()->getNetworkManager();
        mAdapter = std::make_shared<VoicemailAdapter>(mNetworkManager);
    }
    mAdapter->init();
    mAdapter->registerCallback(std::static_pointer_cast<IVoicemailAdapterCallback>(shared_from_this()));
    mModel = createModelInstance();
}

std::shared_ptr<model::IVoicemailModel> VoicemailService::createModelInstance()
{
    return std::make_shared<model::VoicemailModel>();
}

std::shared_ptr<model::VoicemailInfo> VoicemailService::getVoicemailInfo()
{
    return mModel ? mModel->getVoicemailInfo() : nullptr;
}

bool VoicemailService::isVoicemailEnabled()
{
    auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock();
    if (!core)
        return false;
    return StringUtils::toBool(core->getValue("voicemail", nullptr))
        && StringUtils::toBool(core->getValue("desktop-voicemail-enabled", nullptr));
}

void VoicemailService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs)
{
    if (event == HalcynConnectionRestored && isVoicemailEnabled())
        retrieveVoicemailInfo();
}

void VoicemailService::retrieveVoicemailInfo()
{
    TELIQ_LOG(Info, "Retrieve voicemail info");
    std::weak_ptr<VoicemailService> weak = shared_from_this();
    mAdapter->retrieveVoicemails([weak](const transport::AdapterVoicemailInfo& info) {
        if (auto self = weak.lock())
            self->updateVoicemailInfo(info);
    });
}

void VoicemailService::onVoicemailChangedEvent(const transport::AdapterVoicemailInfo& info)
{
    // An event naming someone else must not replace the user's own status.
    const teliq::guid selfId = mNetworkManager.get_shared()->getSelfUserId();
    if (selfId.isNull() || teliq::guid(info.userId) != selfId) {
        TELIQ_LOG(Warn, "Dropping a voicemail status of another user");
        return;
    }
    updateVoicemailInfo(info);
}

void VoicemailService::updateVoicemailInfo(const transport::AdapterVoicemailInfo& info)
{
    if (!isVoicemailEnabled())
        return;
    auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock();
    if (!core)
        return;
    auto contact = core->getContactService().get_shared()->getContact(teliq::guid(info.userId), true);
    auto record = std::make_shared<model::VoicemailInfo>(
        contact, info.voicemailPilot, info.countUnread, info.countRead, info.mwiStatus, info.enabled);
    TELIQ_LOG(Info,
        std::string("Update voicemail info. mwiStatus = [") + (info.mwiStatus ? "1" : "0") + "] pilotNumber = ["
            + info.voicemailPilot + "] enabled = [" + (info.enabled ? "1" : "0") + "]");
    mModel->updateVoicemailInfo(record);
    fireNotification(
        [](const std::shared_ptr<IVoicemailServiceCallback>& listener) { listener->onVoicemailInfoChanged(); });
}
