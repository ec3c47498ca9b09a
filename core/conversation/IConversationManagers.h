// The conversation managers built by later parts of the conversation
// service, as far as the managers here and the factory use them. Each grows
// with the manager that implements it.
#pragma once

#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IConversationServiceManager.h"
#include "core/conversation/ISharedContentManager.h"
#include "core/conversation/ISyncManager.h"
#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

#include "core/conversation/IMessageFlagsManager.h"

#include "core/conversation/IScheduledEventManager.h"
