// A paired device: a room device, desk phone or other device the user can
// send calls and shares to. Shared between the paired-devices service and the
// local store; the texts, ids and kind are guarded by the device's mutex.
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace model {

enum AuxiliaryDeviceType : int32_t {
    AUXILIARY_DEVICE_UNKNOWN = 0,
    AUXILIARY_DEVICE_TELIQ = 1,
    AUXILIARY_DEVICE_PSTN = 2,
    AUXILIARY_DEVICE_UC = 3,
    AUXILIARY_DEVICE_ORRANDEL = 4,
};

class AuxiliaryDevice {
public:
    AuxiliaryDevice(teliq::guid id, teliq::guid orgId, std::string name, std::string email, std::string description,
        AuxiliaryDeviceType type, bool selectable, bool alwaysPairByUltrasound)
        : isSelectable(selectable)
        , alwaysPairByUltrasound(alwaysPairByUltrasound)
        , mId(id)
        , mOrgId(orgId)
        , mName(std::move(name))
        , mEmail(std::move(email))
        , mDescription(std::move(description))
        , mType(type)
    {
    }

    teliq::guid getId() const
    {
        std::lock_guard lock(mMutex);
        return mId;
    }
    teliq::guid getOrgId() const
    {
        std::lock_guard lock(mMutex);
        return mOrgId;
    }
    std::string getName() const
    {
        std::lock_guard lock(mMutex);
        return mName;
    }
    void setName(std::string name)
    {
        std::lock_guard lock(mMutex);
        mName = std::move(name);
    }
    std::string getEmail() const
    {
        std::lock_guard lock(mMutex);
        return mEmail;
    }
    std::string getDescription() const
    {
        std::lock_guard lock(mMutex);
        return mDescription;
    }
    AuxiliaryDeviceType getType() const
    {
        std::lock_guard lock(mMutex);
        return mType;
    }

    // The device can be chosen for calls.
    std::atomic<bool> isSelectable{false};
    std::atomic<bool> alwaysPairByUltrasound{false};

private:
    mutable std::mutex mMutex;
    teliq::guid mId;
    teliq::guid mOrgId;
    std::string mName;
    std::string mEmail;
    std::string mDescription;
    AuxiliaryDeviceType mType = AUXILIARY_DEVICE_UNKNOWN;
};

} // namespace model
