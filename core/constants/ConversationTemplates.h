// Templates from which the conversation page is rendered and changed: HTML
// templates of message groups, messages and the read-receipt row, and script
// templates, one call into the page each. The conversation web-view driver
// registers the three tables with the resource loader.
//
// Placeholders: "{{name}}" inserts a value HTML-escaped, "{{name:raw}}"
// unchanged (the second colon-separated part must be exactly "raw"), and in
// script templates "{{0}}", "{{1}}", ... insert arguments by position,
// unchanged. Identifier arguments of script templates are 36-character
// identifier texts; every other text that a script template puts between
// quotes is passed as Base64 of its UTF-8 bytes and decoded by the page.
#pragma once

#include <map>
#include <string>

namespace ConversationTemplates {

// Template name (base name and extension: ".tplt" or ".js") to text.
using TemplateTable = std::map<std::string, std::string>;

namespace detail {
TemplateTable buildMessageBuilderTemplates();
TemplateTable buildReadersBuilderTemplates();
TemplateTable buildJavascriptTemplates();
} // namespace detail

// Put in front of a participant's identifier text wherever the page receives
// a participant as an attribute value, so that the value begins with a letter.
inline const std::string PARTICIPANT_ALPHA_PREFIX = "PID-";

inline const TemplateTable messageBuilderTemplates = detail::buildMessageBuilderTemplates();
inline const TemplateTable readersBuilderTemplates = detail::buildReadersBuilderTemplates();
inline const TemplateTable javascriptTemplates = detail::buildJavascriptTemplates();

} // namespace ConversationTemplates
