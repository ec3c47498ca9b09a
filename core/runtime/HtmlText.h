// Placeholder filling and HTML encoding for the small text templates of the
// conversation page's scripts and the localized sentences about messages,
// presence and calls. "{{name}}" takes a value unchanged, "{{name:encode}}"
// takes it HTML-encoded.
#pragma once

#include <string>

// Fills the placeholders of `name` with `value`: all plain ones first, then
// the encoding ones. When `value` contains `name` (or `name` is empty) only
// the first placeholder found is filled.
std::string replaceMarker(const std::string& text, const std::string& name, const std::string& value);

// "&", "'", the double quote, "<" and ">" as entities; nothing else changes.
std::string htmlEncodeSimple(const std::string& text);

// Every occurrence of `from`, left to right, never re-scanning inserted text.
std::string replaceText(const std::string& text, const std::string& from, const std::string& to);
