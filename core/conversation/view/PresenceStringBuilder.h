// The presence sentence of a person: how long ago they were active, or until
// when they are away.
#pragma once

#include "core/model/Presence.h"

#include <memory>
#include <string>
#include <vector>

class IResourceLoader;

class PresenceStringBuilder {
public:
    explicit PresenceStringBuilder(std::shared_ptr<const IResourceLoader> resourceLoader);

    // Empty when the state has no sentence.
    std::string getPresenceString(const model::Presence& presence) const;
    std::string stringApplyFormat(const std::string& format, const std::vector<std::string>& values) const;

private:
    std::shared_ptr<const IResourceLoader> mResourceLoader;
};
