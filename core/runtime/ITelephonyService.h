// What the lower layers ask of the telephony service, which lives in a higher
// layer and implements this interface.
#pragma once

class ITelephonyService {
public:
    virtual ~ITelephonyService() = default;
    // The user is sharing a screen in a call.
    virtual bool isSharingScreen() { return false; }
};
