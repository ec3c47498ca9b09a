// Whether a text is an acceptable e-mail address (the whole text, RFC 5322 form).
#pragma once

#include <string>
#include <vector>

namespace teliq::EmailUtils {

bool isValid(const std::string& address);
// The valid entries, in order, duplicates kept.
std::vector<std::string> validEmails(const std::vector<std::string>& addresses);

} // namespace teliq::EmailUtils
