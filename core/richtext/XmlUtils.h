// Escaping of plain text for message markup.
#pragma once

#include <string>

namespace XmlUtils {

// The text with '"', '&', '\'', '<' and '>' written as "&quot;", "&amp;",
// "&apos;", "&lt;" and "&gt;". With `convertLineBreaks` each line break
// becomes "<br/>": a carriage return, a line feed, or the pair of both.
std::string escapeXmlChars(const std::string& text, bool convertLineBreaks);

} // namespace XmlUtils
