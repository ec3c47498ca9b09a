// Markdown of the message composer to HTML.
#pragma once

#include <string>

// The HTML of a markdown text (GitHub flavour with bare links turned into
// links). Markup written into the text is kept as the literal text it is,
// and every line break stays a line break, as users of a chat expect.
std::string markdown2Html(const std::string& text);
