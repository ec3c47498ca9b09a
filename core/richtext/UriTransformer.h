// Link targets and link markup for the addresses the matchers find.
#pragma once

#include <string>

namespace UriTransformer {

// "<a href=\"target\">text</a>", both escaped.
std::string linkMarkup(const std::string& target, const std::string& text);

// A web address as written; one without a scheme is taken as "http://".
std::string webTarget(const std::string& scheme, const std::string& address);
// "mailto:" and the address.
std::string emailTarget(const std::string& address);
// "tel:" and the number without its blanks.
std::string phoneTarget(const std::string& number);
// A network path (two backslashes, or "file:" with slashes or backslashes)
// as a "file:" address with forward slashes; blanks are percent-encoded.
std::string uncTarget(const std::string& path);

} // namespace UriTransformer
