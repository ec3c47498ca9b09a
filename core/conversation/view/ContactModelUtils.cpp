#include "core/conversation/view/ContactModelUtils.h"

#include "core/conversation/view/IResourceLoader.h"
#include "core/model/Contact.h"
#include "core/runtime/StringUtils.h"

namespace model {

std::string ContactModelUtils::getDisplayName(
    const std::shared_ptr<const IResourceLoader>& resourceLoader, const std::shared_ptr<Contact>& contact)
{
    if (!contact) {
        return {};
    }
    std::string name = StringUtils::trim(contact->getDisplayName());
    if (contact->isPlaceholder || !name.empty()) {
        return name;
    }
    return resourceLoader->getLocalizedString(LocalizedString::Unknown);
}

std::string ContactModelUtils::getShortName(
    const std::shared_ptr<const IResourceLoader>& resourceLoader, const std::shared_ptr<Contact>& contact)
{
    if (!contact) {
        return {};
    }
    const std::string name = StringUtils::trim(contact->getDisplayName());
    if (!contact->isPlaceholder && name.empty()) {
        return resourceLoader->getLocalizedString(LocalizedString::Unknown);
    }
    std::string taken;
    const auto comma = name.find(", ");
    if (comma != std::string::npos) {
        taken = comma + 2 < name.size() ? name.substr(comma + 2) : name;
    } else {
        const auto blank = name.find(' ');
        taken = blank == std::string::npos ? name : name.substr(0, blank);
    }
    return StringUtils::trim(taken);
}

} // namespace model
