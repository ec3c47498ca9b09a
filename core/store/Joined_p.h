// Joining texts with a separator, for SQL column lists and log labels.
#pragma once

#include <string>
#include <vector>

namespace DatabaseWrapper::detail {

inline std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace DatabaseWrapper::detail
