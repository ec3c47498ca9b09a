// Listener of the contact service. Called synchronously on the thread that
// fires, after the registry's lock has been released.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <vector>

enum ContactError : int32_t {
    ContactUnknownError = 0,
};

class IContactServiceCallback {
public:
    virtual ~IContactServiceCallback() = default;
    virtual void onSelfUserAvailable(teliq::guid selfId) = 0;
    virtual void onContactErrorHappened(teliq::guid id, ContactError error) = 0;
    virtual void onContactsChanged(const std::vector<teliq::guid>& ids) = 0;
};
