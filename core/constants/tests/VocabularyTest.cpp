// Texts that other programs, stored files or the metrics service read: a
// changed byte here breaks them, misspellings included.
// Every header in one unit also shows that no two groups clash.
#include "core/constants/CommonConstants.h"
#include "core/constants/ComponentConstants.h"
#include "core/constants/SystemUtils.h"
#include "core/constants/TelemetryRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Vocabulary, ExternalTextsAreExact)
{
    const std::vector<std::pair<const std::string&, const char*>> cases = {
        {SystemUtils::teliqLogName, "current_log.txt"},
        {SystemUtils::lastRunTeliqCoutLogName, "cout_last_run_current_log.txt"},
        {SystemUtils::lastRunPrevTeliqCoutLogName, "cout_last_run_prev_log.txt"},
        {SystemUtils::hangDetectTimeoutArgumentName, "/hangDetectionTimeout"},
        {SystemUtils::suppressStdoutArgumentName, "/noStdout"},
        {SystemUtils::teliqOSXExecutableName, "Norvane Teliq.app"},
        {forwardSlash, "://"},
        {AssertTelemetryRecord::codeId, "code_id"},
        {FileTransferStatsRecord::estimatedTransferSpeed, "estimated_transfer_speed_kbps"},
        {InformationTelemetry::trackingId, "client_tracking_id"},
        {ResultStrings::user_failed, "user_false"},
        {FailureTelemetryRecord::exceptionType, "execption_type"},
        {PerformanceTelemetry::initialSnapshotEventType, "InitalPerformanceSnapshot"},
        {AutoJoinCallRecord::Volume_chanaged, "Volume_changed"},
        {DatabaseTelemetry::dbSizeJouranlBytes, "journal_size_bytes"},
        {metrics::SyncBackFill::earliestTime, "earlist_time"},
        {OnboardingRecord::obViewedCheckYourEmail, "OB: Viewed Check your Email"},
        {MediaStartedHandler, "[onMediaStarted]"},
        {transport::ParticipantOrrandelString, "ORRANDEL"},
        {BindToRoomTelemetryRecord::recordName, "desktop_bind_To_Room"},
        {UnbindFromRoomTelemetryRecord::wasSuccessful, "wasActionSuccessful"},
        {UltrasonicPairingTelemetryRecord::isManullyPaired, "isManullyPaired"},
        {CallErrorMetricName::dispatcherHung, "disptacher_hung"},
        {StunTraceMetrics::failureReason, "Failure Reason"},
        {CallEndMetricsTelemetryRecord::callType, "origin_component"},
        {CommonCallMetricsTelemetryRecord::trackingId, "joinVantorTrackingId"},
        {CallDiagnostics::EventName::ClientStartedFromCrash, "client.started-from-crash"},
        {network::CertPinningMITMAllowed::certificateChain, "certificateInfo"},
        {ToggleMessageFlagRecord::hasContent, "has_message_files"},
        {MessageActionTelemetry::ActionType::Delete, "Delete"},
        {metrics::SpaceActions::lockAction, "Moderate"},
    };
    for (const auto& [constant, expected] : cases) {
        EXPECT_EQ(constant, expected);
    }
}

TEST(Vocabulary, TestDomainIsADotSuffix)
{
    ASSERT_GT(testUserEmailDomain.size(), 1u);
    EXPECT_EQ(testUserEmailDomain.front(), '.');
    EXPECT_EQ(ConversationServiceUtils::defaultLogCheckpoints, (std::vector<std::int32_t>{25, 50, 75, 100}));
}

TEST(Vocabulary, PenCountKeysAreBuiltFromPenColours)
{
    EXPECT_EQ(WhiteboardDrawingActionsTelemetryRecord::blackPenCount, "color_#000000");
    EXPECT_EQ(WhiteboardDrawingActionsTelemetryRecord::redPenCount, "color_#FF513D");
    EXPECT_EQ(WhiteboardDrawingActionsTelemetryRecord::greenPenCount, "color_#30D557");
    EXPECT_EQ(WhiteboardDrawingActionsTelemetryRecord::bluePenCount, "color_#04C9EF");
    EXPECT_EQ(std::string(PersonalRoomMetrics_locationKey_Start), "Location");
    EXPECT_EQ(std::string(PersonalRoomMetrics_locationKey_Share), "location");
}

TEST(Vocabulary, NoRetryTableAndCacheTimes)
{
    ASSERT_EQ(AUDIO_DEVICE_NO_RETRY_LIST.size(), 1u);
    EXPECT_EQ(AUDIO_DEVICE_NO_RETRY_LIST.at("VMware Virtual Platform"),
        (std::vector<std::string>{"CABLE Output (VB-Audio Virtual Cable)"}));
    EXPECT_EQ(AUDIO_DEVICE_NO_RETRY_LIST.count("vmware virtual platform"), 0u);
    EXPECT_EQ(PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS, 72 * 3600 * 1000);
    EXPECT_EQ(SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS, 3 * 3600 * 1000);
    EXPECT_EQ(TWENTY_FOUR_HOURS_IN_MILLISECONDS, 24 * 3600 * 1000);
}

} // namespace
