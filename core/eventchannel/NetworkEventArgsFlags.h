// The flags the event channel attaches to its connection reports; the
// receiver tests each bit by itself.
#pragma once

#include "core/runtime/NetworkEvents.h"

namespace NetworkEventArgsFlags {
constexpr NetworkEventArgs ConversationBuffered = 1;
constexpr NetworkEventArgs VantorBuffered = 2;
constexpr NetworkEventArgs CalendarBuffered = 4;
// The connection follows a forced reconnect: buffered states are not reported.
constexpr NetworkEventArgs NotBufferedForceSync = 8;
constexpr NetworkEventArgs Maintenance = 16;
constexpr NetworkEventArgs NotBuffered = 32;
constexpr NetworkEventArgs None = 64;
} // namespace NetworkEventArgsFlags
