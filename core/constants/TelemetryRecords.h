// The whole telemetry vocabulary: record names, event types, keys and value
// texts of every telemetry record and call-diagnostics event.
#pragma once

#include "core/constants/AssertTelemetryRecord.h"
#include "core/constants/CallDiagnostics.h"
#include "core/constants/CallErrorTelemetry.h"
#include "core/constants/CallMetricsTelemetry.h"
#include "core/constants/MessagingTelemetry.h"
#include "core/constants/PairingTelemetry.h"
#include "core/constants/ServiceTelemetry.h"
#include "core/constants/TransferTelemetry.h"
#include "core/constants/WhiteboardTelemetry.h"
