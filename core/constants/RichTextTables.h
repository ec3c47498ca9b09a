// Markup tables of rich-text processing: the elements and attributes that
// survive the cleaning of message markup, the void elements of the markup
// serializer, and the pattern that splits rich text into tokens.
#pragma once

#include "core/constants/Regex.h"

#include <string>
#include <vector>

namespace RichTextTables {

// Elements kept as they are; names are compared lower-cased on both sides.
inline const std::vector<std::string> acceptedXmlTagList = {
    "div",
    "h1",
    "h2",
    "h3",
    "h4",
    "h5",
    "h6",
    "code",
    "b",
    "i",
    "pre",
    "br",
    "teliq-mention",
    "p",
    "strong",
    "em",
    "ul",
    "li",
    "ol",
    "blockquote",
    "q",
    "a",
    "hr",
    "small",
};

// Attributes kept on any element. A cleaning pass works on a copy with
// "data-object-type" and "data-object-id" added; those two are not listed here.
inline const std::vector<std::string> acceptedAttributeList = {"class", "alt", "href", "start"};

// Tokeniser alternatives: a whole tag, an unclosed "<" with what follows it up
// to white space, a run without white space or "<", and leading white space.
// "^" means the start of the rest of the text that is being split, so the
// tokeniser searches each rest as a text of its own.
inline const std::string ANGLE_BRACKETS_DELIMITED = "<[^<>]*>";
inline const std::string UNMATCHED_ANGLE_LBRACKET = R"re(<\S*)re";
inline const std::string SIMPLE = R"re([^\s<]+)re";
inline const std::string ONLY_WHITESPACES = R"re(^\s+)re";
inline const std::string TOKENIZER_REGEX_PATTERN
    = "(" + ANGLE_BRACKETS_DELIMITED + "|" + UNMATCHED_ANGLE_LBRACKET + "|" + SIMPLE + "|" + ONLY_WHITESPACES + ")";

// Bytes: every byte of the text lands in some token, invalid UTF-8 included.
inline const teliq::Regex TOKENISER_REGEX{TOKENIZER_REGEX_PATTERN, teliq::Regex::IgnoreCase | teliq::Regex::Bytes};

} // namespace RichTextTables

namespace Xml {

// Elements written self-closing ("<br/>") when they have no children; compared
// case-sensitively.
inline const std::vector<std::string> voidTags = {"hr", "br", "img"};

} // namespace Xml
