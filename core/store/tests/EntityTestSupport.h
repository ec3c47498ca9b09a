// A signed-in store over a real keyed database file, with recording stand-ins
// for the services the entity store hands stored data to.
#pragma once

#include "DataWarehouseTestSupport.h"

#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/IAuxiliaryDeviceService.h"

#include <mutex>
#include <vector>

namespace entitytest {

using namespace dwtest;

class RecordingDeviceService : public IAuxiliaryDeviceService {
public:
    void createOrUpdateAuxiliaryDevices(
        const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool notify, bool fromStore) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(devices);
        flags.emplace_back(notify, fromStore);
    }
    std::mutex mutex;
    std::vector<std::vector<transport::AdapterAuxiliaryDevice>> calls;
    std::vector<std::pair<bool, bool>> flags;
};

class EntityCoreFramework : public FakeCoreFramework {
public:
    using FakeCoreFramework::FakeCoreFramework;
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return teliq::handle<IAuxiliaryDeviceService>(std::shared_ptr<IAuxiliaryDeviceService>(devices));
    }

    std::shared_ptr<RecordingDeviceService> devices = std::make_shared<RecordingDeviceService>();
};

const std::string kUser = "0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21";

// Started and signed in; the database file lives in its own temporary folder.
struct EntitySession {
    EntitySession()
        : core(std::make_shared<EntityCoreFramework>(dir.path()))
    {
        store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        auto started = std::make_shared<std::promise<bool>>();
        auto startedFuture = started->get_future();
        store->initDataWarehouse([started](bool ok) { started->set_value(ok); });
        EXPECT_TRUE(waitFor(startedFuture));
        auto signedIn = std::make_shared<std::promise<bool>>();
        auto signedInFuture = signedIn->get_future();
        store->init(kUser, [signedIn](bool ready, bool) { signedIn->set_value(ready); });
        EXPECT_TRUE(waitFor(signedInFuture));
        drain();
    }
    ~EntitySession()
    {
        if (store)
            store->deinit();
    }

    // Waits (bounded) for every task queued so far on the user database.
    void drain()
    {
        if (store->mUserDB)
            onDatabase(*store->mUserDB, [] {});
    }
    // Runs `work` on the user database's thread and waits for it.
    template <typename Work> auto onUserDb(Work work) { return onDatabase(*store->mUserDB, work); }

    // A plain reader of the same keyed file.
    std::unique_ptr<RawDb> raw()
    {
        drain();
        return std::make_unique<RawDb>(
            dir.path() + "/" + kUser + "/teliq_persistent_store.db", core->getEncryptionKeyForDatabase(kUser));
    }

    TempDir dir;
    std::shared_ptr<EntityCoreFramework> core;
    std::shared_ptr<TestWarehouse> store;
};

} // namespace entitytest
