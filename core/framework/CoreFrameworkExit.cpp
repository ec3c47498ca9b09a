// Exit and sign-out: every service and the store get a bounded time to end
// their work, then everything is stopped in order under the event lock.
#include "core/framework/ConditionWait.h"
#include "core/framework/CoreFramework.h"

#include "core/runtime/RootLogger.h"
#include "core/store/IDataWarehouse.h"

void CoreFramework::exit(bool signOut)
{
    TELIQ_LOG(Debug, std::string("Exiting with signout: ") + (signOut ? "1" : "0"));
    std::lock_guard lock(mEventMutex);
    if (isApplicationExiting())
        return;
    updateApplicationLifecycle(signOut ? signing_out : exiting, false);

    auto exitWait = std::make_shared<teliq::condition_wait>(kExitTimeoutMs, 0);
    TELIQ_LOG(Debug, "Exit services");
    for (const auto& service : services()) {
        // The wait object is shared with the completion, so a completion
        // arriving after the wait gave up is harmless.
        auto completion = [exitWait](bool ok) {
            if (!ok)
                TELIQ_LOG(Error, "There was an error exiting asynchronously");
            exitWait->complete();
        };
        if (!service->onExit(completion))
            exitWait->add();
    }
    if (!exitWait->wait())
        TELIQ_LOG(Error, "Async exit timed out.");

    if (signOut && mDataWarehouse) {
        auto previousUser = std::make_shared<teliq::condition_wait>(kStoreClearTimeoutMs, 1);
        mDataWarehouse->clearPreviousUserAsync([previousUser] { previousUser->complete(); });
        if (!previousUser->wait())
            TELIQ_LOG(Error, "Removing previous user timed out.");
        auto preLogin = std::make_shared<teliq::condition_wait>(kStoreClearTimeoutMs, 1);
        mDataWarehouse->clearPreLoginIdAsync([preLogin] { preLogin->complete(); });
        if (!preLogin->wait())
            TELIQ_LOG(Error, "Removing PreLoginId timed out.");
    }

    TELIQ_LOG(Debug, "Deinitialize services");
    std::vector<ServicePtr> services;
    {
        std::lock_guard servicesLock(mServicesMutex);
        services = mServices;
    }
    for (const auto& service : services)
        service->deinitService();
    {
        std::lock_guard servicesLock(mServicesMutex);
        mServices.clear();
    }
    while (!services.empty())
        services.pop_back();

    TELIQ_LOG(Debug, "Deinitialize Media Engine");
    if (mNetworkManager)
        mNetworkManager->signout();
    if (mDataWarehouse)
        mDataWarehouse->deinit();
}
