// The current voicemail status as the voicemail service keeps it.
#pragma once

#include "core/notes/VoicemailInfo.h"

#include <memory>

namespace model {

class IVoicemailModel {
public:
    virtual ~IVoicemailModel() = default;
    virtual void updateVoicemailInfo(std::shared_ptr<VoicemailInfo> info) = 0;
    // Empty until the first update.
    virtual std::shared_ptr<VoicemailInfo> getVoicemailInfo() = 0;
};

} // namespace model
