// The current voicemail status, replaced as a whole under its lock.
#pragma once

#include "core/notes/IVoicemailModel.h"

#include <mutex>

namespace model {

class VoicemailModel : public IVoicemailModel, public std::enable_shared_from_this<VoicemailModel> {
public:
    void updateVoicemailInfo(std::shared_ptr<VoicemailInfo> info) override
    {
        std::lock_guard lock(mMutex);
        mInfo = std::move(info);
    }
    std::shared_ptr<VoicemailInfo> getVoicemailInfo() override
    {
        std::lock_guard lock(mMutex);
        return mInfo;
    }

private:
    std::mutex mMutex;
    std::shared_ptr<VoicemailInfo> mInfo;
};

} // namespace model
