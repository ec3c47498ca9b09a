// The signed-in user's calendar: stored meetings at start-up, paged syncs
// when the event channel is restored, meeting events, single fetches and the
// decryption of each meeting's texts.
#pragma once

#include "core/model/IContactService.h"
#include "core/network/INetworkManager.h"
#include "core/people/CalendarModel.h"
#include "core/people/ICalendarAdapter.h"
#include "core/people/ICalendarService.h"
#include "core/runtime/Handle.h"
#include "core/runtime/IEncryptionService.h"

#include <memory>
#include <mutex>
#include <set>

class CalendarService : public ICalendarService,
                        public ICalendarAdapterCallback,
                        public std::enable_shared_from_this<CalendarService> {
public:
    explicit CalendarService(teliq::handle<ICoreFramework> coreFramework);

    void onDatabaseInitializationComplete(DatabaseInitializationState state) override;
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    std::vector<std::shared_ptr<model::Meeting>> getMeetingList() override;
    std::shared_ptr<model::Meeting> getMeeting(const teliq::guid& id) override;
    std::shared_ptr<model::Meeting> getMeetingFromSeriesId(const std::string& seriesId, int64_t startTime) override;
    void syncMeetingList() override;
    void addMeetingListToModel(
        const std::vector<std::shared_ptr<model::Meeting>>& meetings, bool persist, bool removeMissing) override;
    void removeMeetingFromModel(const teliq::guid& id) override;
    void requestPreviouslyUnseenMeeting(const teliq::guid& id) override;
    bool isCalendarServiceEnabled() override;
    bool isCalendarUIEnabled() override;
    void decryptMeeting(const teliq::guid& id) override;

    void onMeetingArrived(const transport::AdapterMeeting& meeting) override;
    void onMeetingRemoved(const transport::AdapterMeeting& meeting) override;
    void onMeetingChanged(const transport::AdapterMeeting& meeting) override;

    virtual std::shared_ptr<ICalendarAdapter> createAdapterInstance();
    virtual std::shared_ptr<model::CalendarModel> createModelInstance();

    void onMeetingListArrived(const std::vector<transport::AdapterMeeting>& meetings, bool fromSync);
    void decryptMeeting(const std::shared_ptr<model::Meeting>& meeting);

    const int32_t highWaterMarkLag = 18000000;
    const uint32_t pageSize = 100;
    const uint32_t maxPages = 8;

private:
    void fetchMeetingList(const std::string& since, uint32_t offset, std::vector<transport::AdapterMeeting> gathered);
    void mergeArrived(const std::vector<transport::AdapterMeeting>& meetings, bool fromSync, bool removeMissing);
    void endSync();
    void notifyOnMeetingsChanged(const std::vector<std::shared_ptr<model::Meeting>>& meetings, bool onlyAfterArrival);
    void notifyOnMeetingsRemoved(const std::vector<std::shared_ptr<model::Meeting>>& meetings);
    void notifyOnMeetingRemoved(const teliq::guid& id);
    void decryptParticipants(const std::shared_ptr<model::Meeting>& meeting,
        const std::shared_ptr<model::EncryptionKey>& key, const std::shared_ptr<IEncryptionService>& encryption);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<IContactService> mContactService;
    std::shared_ptr<ICalendarAdapter> mAdapter;
    std::shared_ptr<model::CalendarModel> mModel;

    std::mutex mSyncMutex;
    bool mIsSyncing = false;
    std::mutex mPendingMutex;
    std::set<teliq::guid> mPendingUnseenMeetingIds;
};
