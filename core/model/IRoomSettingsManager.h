// The room settings manager as the conversation service and the lower layers
// reach it: the user's per-room settings (favourite, lock, mute, notification
// tags), the room title and avatar, retention policies, and the incoming
// activities that change settings. It lives in a higher layer and implements
// this interface.
//
// Every operation beyond the title has an empty default, so that stand-ins of
// the manager in tests implement only what they use.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace model {
class Conversation;
struct Image;
} // namespace model

class IRoomSettingsManager {
public:
    // 0 when the server accepted the request, 1 when it failed.
    using ResultCallback = std::function<void(int)>;
    using BoolCallback = std::function<void(bool)>;

    virtual ~IRoomSettingsManager() = default;
    // Sets, stores and announces the room's title.
    virtual void setNewConversationTitle(const std::shared_ptr<model::Conversation>& room, const std::string& title)
        = 0;

    virtual void toggleFavoriteRoom(const teliq::guid& /*roomId*/, bool /*favorite*/) { }
    virtual void toggleLockRoom(const teliq::guid& /*roomId*/, bool /*lock*/, BoolCallback /*callback*/) { }
    virtual void toggleMuteRoom(const teliq::guid& /*roomId*/, bool /*mute*/) { }
    virtual void toggleMentionsNotifications(const teliq::guid& /*roomId*/, bool /*on*/, ResultCallback /*callback*/) {
    }
    virtual void toggleMessageNotifications(const teliq::guid& /*roomId*/, bool /*on*/, ResultCallback /*callback*/) { }
    // onTag: true removes the ON tag, false the OFF tag.
    virtual void resetMentionsNotifications(const teliq::guid& /*roomId*/, bool /*onTag*/, ResultCallback /*callback*/)
    {
    }
    virtual void resetMessageNotifications(const teliq::guid& /*roomId*/, bool /*onTag*/, ResultCallback /*callback*/)
    {
    }
    // Renames the room on the server, encrypted; the room changes once accepted.
    virtual void setConversationTitle(const teliq::guid& /*roomId*/, const std::string& /*title*/) { }
    virtual void uploadAvatar(
        const teliq::guid& /*roomId*/, const std::shared_ptr<model::Image>& /*image*/, BoolCallback /*callback*/)
    {
    }
    virtual void removeAvatar(const teliq::guid& /*roomId*/, BoolCallback /*callback*/) { }
    virtual uint32_t getMaximumSizeOfRoomAvatarInBytes() const { return 1048576; }
    virtual void syncDataRetentionPolicies() { }
    virtual void syncNewDataRetentionPolicies() { }
    // Days; -1 when the room or its policy is unknown.
    virtual int32_t getDataRetentionPeriod(const teliq::guid& /*roomId*/) { return -1; }
    virtual int32_t getDataRetentionPeriodByUrl(const std::string& /*url*/) { return -1; }
    virtual int32_t getSelfDataRetentionPeriod() { return -1; }
    virtual void onMuteActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onFavoriteActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onRoomLockActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onRoomTagUnTagActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onAssignActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onConversationUpdateActivityArrived(const transport::AdapterActivity& /*activity*/) { }
};
