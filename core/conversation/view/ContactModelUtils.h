// A person's full and short name as the conversation page, room titles and
// the bridge's view models show them.
#pragma once

#include <memory>
#include <string>

class IResourceLoader;

namespace model {

class Contact;

class ContactModelUtils {
public:
    // The trimmed name; "Unknown" when it is empty and the contact's details
    // are known; empty for no contact.
    static std::string getDisplayName(
        const std::shared_ptr<const IResourceLoader>& resourceLoader, const std::shared_ptr<Contact>& contact);
    // The given name of "Family, Given", else the first word of the name.
    static std::string getShortName(
        const std::shared_ptr<const IResourceLoader>& resourceLoader, const std::shared_ptr<Contact>& contact);
};

} // namespace model
