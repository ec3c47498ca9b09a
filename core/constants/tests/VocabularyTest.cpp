// Texts that other programs, stored files or the metrics service read: a
// changed byte here breaks them, misspellings included.
#include "core/constants/AssertTelemetryRecord.h"
#include "core/constants/CommonConstants.h"
#include "core/constants/ServiceTelemetry.h"
#include "core/constants/SystemUtils.h"
#include "core/constants/TransferTelemetry.h"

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

} // namespace
