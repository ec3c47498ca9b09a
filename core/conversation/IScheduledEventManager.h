// Messages about meetings scheduled in a room: one record per meeting in the
// room, always its newest version, and one message per schedule, update or
// cancellation activity pointing at it.
//
// Every operation has a default, so that stand-ins of the manager in tests
// implement only what they use.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/AdapterActivity.h"

#include <memory>

namespace model {
struct Message;
}

class IScheduledEventManager : public IConversationServiceManager {
public:
    virtual std::shared_ptr<model::Message> createAndPopulateScheduledEventMessage(
        const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<model::Message> createAndPopulateScheduledEventUpdateMessage(
        const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<model::Message> createAndPopulateScheduledEventDeleteMessage(
        const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    // One live activity, handled end to end.
    virtual void onScheduleActivityArrived(const transport::AdapterActivity& /*activity*/) { }
};
