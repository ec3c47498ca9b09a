// The conversation managers built by later parts of the conversation
// service, as far as the managers here and the factory use them. Each grows
// with the manager that implements it.
#pragma once

#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IConversationServiceManager.h"
