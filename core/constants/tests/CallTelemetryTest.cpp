#include "core/constants/CallDiagnostics.h"
#include "core/constants/CallErrorTelemetry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

struct FailureCodeCase {
    std::int32_t reason;
    std::int32_t direction;
    std::int32_t code;
};

TEST(CallFailureCode, FollowsTheReasonTable)
{
    const std::int32_t maxReason = std::numeric_limits<std::int32_t>::max();
    const FailureCodeCase cases[] = {
        {0, 0, 1000},
        {1, 0, 1005},
        {2, 0, 1001},
        {2, 1, 1002},
        {2, 2, -1},
        {2, -1, -1},
        {3, 1, 1003},
        {4, 1, 1004},
        {5, 0, 3001},
        {6, 0, 3003},
        {7, 0, 3007},
        {8, 0, 3002},
        {9, 0, 3006},
        {10, 0, 4001},
        {15, 0, 4006},
        {16, 0, 2001},
        {17, 0, 2004},
        {18, 0, 2002},
        {19, 0, 2005},
        {20, 0, 2003},
        {21, 0, 4015},
        {22, 0, 3004},
        {23, 0, 3005},
        {24, 0, 4007},
        {31, 0, 4014},
        {32, 0, 4016},
        {43, 0, 4027},
        {44, 0, 5000},
        {45, 0, 5001},
        {46, 0, 9946},
        {49, 0, 9949},
        {50, 0, 1006},
        {51, 0, 4028},
        {52, 0, 1007},
        {53, 0, 9953},
        {-1, 0, 9899},
        {-9901, 0, -1},
        {maxReason, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callFailureCode(c.reason, c.direction), c.code)
            << "reason " << c.reason << " direction " << c.direction;
    }
}

TEST(CallErrorMetricName, NamesEveryKnownRequestKind)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "call_join"},
        {3, "disptacher_hung"},
        {6, "call_media"},
        {7, "call_mute"},
        {13, "call_lockMeeting"},
        {14, "call_recordMeeting"},
        {17, "call_connect"},
        {22, "call_networkOffline"},
    };
    for (const auto& [kind, name] : cases) {
        EXPECT_EQ(callErrorMetricName(kind), std::optional<std::string>(name)) << kind;
    }
    EXPECT_EQ(callErrorMetricName(23), std::nullopt);
    EXPECT_EQ(callErrorMetricName(-1), std::nullopt);
    for (std::int32_t kind = 0; kind <= 22; ++kind) {
        ASSERT_TRUE(callErrorMetricName(kind).has_value()) << kind;
        EXPECT_NE(*callErrorMetricName(kind), CallErrorMetricName::validateHostPin);
        EXPECT_NE(*callErrorMetricName(kind), CallErrorMetricName::unknown);
    }
}

TEST(CallDiagnosticsValues, DocumentTexts)
{
    using namespace CallDiagnostics;
    EXPECT_EQ(mediaTypeText(MediaType::None), std::nullopt);
    EXPECT_EQ(mediaTypeText(MediaType::Audio), "audio");
    EXPECT_EQ(mediaTypeText(MediaType::Video), "video");
    EXPECT_EQ(mediaTypeText(MediaType::Share), "share");
    EXPECT_EQ(mediaTypeText(MediaType::Whiteboard), "whiteboard");
    EXPECT_EQ(mediaTypeText(static_cast<MediaType>(5)), std::nullopt);

    EXPECT_EQ(errorNameText(VantorResponse), "vantor.response");
    EXPECT_EQ(errorNameText(MediaEngine), "media-engine");
    EXPECT_EQ(errorNameText(IceFailed), "ice.failed");
    EXPECT_EQ(errorNameText(static_cast<ErrorName>(3)), std::nullopt);
    EXPECT_EQ(errorCategoryText(Signaling), "signaling");
    EXPECT_EQ(errorCategoryText(Media), "media");
    EXPECT_EQ(errorCategoryText(Other), "other");
    EXPECT_EQ(errorCategoryText(Expected), "expected");
    EXPECT_EQ(errorCategoryText(static_cast<ErrorCategory>(-1)), std::nullopt);

    EXPECT_EQ(joinFailureCategory(1005), Signaling);
    EXPECT_EQ(joinFailureCategory(2999), Signaling);
    EXPECT_EQ(joinFailureCategory(3000), Expected);
    EXPECT_EQ(joinFailureCategory(4009), Expected);

    EXPECT_EQ(deviceTypeText(0), "UNKNOWN");
    EXPECT_EQ(deviceTypeText(1), "TELIQ");
    EXPECT_EQ(deviceTypeText(2), "PSTN");
    EXPECT_EQ(deviceTypeText(3), "UC");
    EXPECT_EQ(deviceTypeText(4), "ORRANDEL");
    EXPECT_EQ(deviceTypeText(5), "UNKNOWN");
}

TEST(CallDiagnosticsValues, RecordsStartEmpty)
{
    const CallDiagnostics::Error none;
    EXPECT_TRUE(none.empty);
    EXPECT_EQ(none.errorCode, 0);
    EXPECT_EQ(none.httpCode, 0);
    const CallDiagnostics::LastCallBeforeCrash lastCall;
    EXPECT_TRUE(lastCall.trackingId.empty() && lastCall.vantorId.empty() && lastCall.vantorStartTime.empty());
}

} // namespace
