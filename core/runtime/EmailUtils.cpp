#include "core/runtime/EmailUtils.h"

#include "core/constants/EmailRegex.h"

namespace teliq::EmailUtils {

bool isValid(const std::string& address)
{
    // Most texts without an at sign never reach the expression.
    if (address.find('@') == std::string::npos)
        return false;
    return emailRegexFull.fullMatch(address);
}

std::vector<std::string> validEmails(const std::vector<std::string>& addresses)
{
    std::vector<std::string> valid;
    for (const auto& address : addresses) {
        if (isValid(address))
            valid.push_back(address);
    }
    return valid;
}

} // namespace teliq::EmailUtils
