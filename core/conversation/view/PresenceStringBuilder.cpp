#include "core/conversation/view/PresenceStringBuilder.h"

#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/TextFill.h"
#include "core/runtime/TimeUtils.h"

namespace {
using LS = LocalizedString;
using LP = LocalizedStringWithParams;
} // namespace

PresenceStringBuilder::PresenceStringBuilder(std::shared_ptr<const IResourceLoader> resourceLoader)
    : mResourceLoader(std::move(resourceLoader))
{
}

std::string PresenceStringBuilder::stringApplyFormat(
    const std::string& format, const std::vector<std::string>& values) const
{
    return ::stringApplyFormat(format, values);
}

std::string PresenceStringBuilder::getPresenceString(const model::Presence& presence) const
{
    const auto& loader = *mResourceLoader;
    switch (presence.state) {
    case model::PresencePending:
        return loader.getLocalizedString(LS::PendingActivation);
    case model::PresenceActive:
        return loader.getLocalizedString(LS::Active);
    case model::PresenceInactive: {
        if (presence.lastActiveTime == 0) {
            return {};
        }
        // Unsigned, so a last-active time ahead of this clock passes none of
        // the first three tests.
        const auto elapsed = static_cast<uint64_t>(TimeUtils::getNowUTC() - presence.lastActiveTime);
        if (elapsed / 60000 <= 59) {
            return stringApplyFormat(
                loader.getLocalizedStringWithParams(LP::ActiveMinutesAgo), {std::to_string(elapsed / 60000 / 5 * 5)});
        }
        if (elapsed - 3600000 <= 3599999) {
            return stringApplyFormat(loader.getLocalizedString(LS::Active1HourAgo), {"1"});
        }
        if (elapsed / 3600000 <= 23) {
            return stringApplyFormat(
                loader.getLocalizedStringWithParams(LP::ActiveHoursAgo), {std::to_string(elapsed / 3600000)});
        }
        if (elapsed / 86400000 <= 1) {
            return loader.getLocalizedString(LS::ActiveYesterday);
        }
        return stringApplyFormat(loader.getLocalizedStringWithParams(LP::ActiveOn),
            {loader.getLocalizedDatetimeEx(presence.lastActiveTime)});
    }
    case model::PresenceDoNotDisturb:
        if (presence.expiresTime == 0) {
            return {};
        }
        return stringApplyFormat(loader.getLocalizedStringWithParams(LP::DoNotDisturbUntil),
            {loader.getLocalizedDatetime(presence.expiresTime)});
    case model::PresenceOutOfOffice:
        if (presence.expiresTime > 0) {
            return stringApplyFormat(loader.getLocalizedStringWithParams(LP::OutOfOfficeUntil),
                {loader.getLocalizedDatetime(presence.expiresTime)});
        }
        return loader.getLocalizedString(LS::OutOfOffice);
    default:
        return {};
    }
}
