// A contact whose display name matched a search, with where it matched.
#pragma once

#include "core/runtime/StringUtils.h"

#include <memory>
#include <vector>

namespace model {
class Contact;
}

struct ContactSearchResult {
    std::shared_ptr<model::Contact> contact;
    std::vector<HitPositionInfo> hits;
};
