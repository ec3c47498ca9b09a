#include "core/richtext/AcceptedMarkup.h"

const std::vector<std::string> acceptedXmlTagList{"div", "h1", "h2", "h3", "h4", "h5", "h6", "code", "b", "i", "pre",
    "br", "teliq-mention", "p", "strong", "em", "ul", "li", "ol", "blockquote", "q", "a", "hr", "small"};
const std::vector<std::string> acceptedAttributeList{"class", "alt", "href", "start"};
