// A caller's watch of one contact's presence: it ends when the last
// reference to the watcher goes.
#pragma once

class IPresenceWatcher {
public:
    virtual ~IPresenceWatcher() = default;
};
