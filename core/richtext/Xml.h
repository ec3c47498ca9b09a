// Message markup as a document of nodes.
//
// Rich text arrives as HTML of any quality. `_parseDoc` reads it as XML,
// optionally cleaning it with HTML Tidy first, and hands out a document whose
// nodes can be visited, read and edited. The document writes itself back as
// markup that an HTML page reads the same way: elements of `voidTags` without
// children close themselves, every other element gets an end tag.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Xml {

// Element names written as self-closing tags when they have no children:
// `Xml::voidTags` of core/constants/RichTextTables.h.

// Node kinds as the parser numbers them.
enum NodeType : int {
    NodeNull = 0,
    NodeDocument = 1,
    NodeElement = 2,
    NodeText = 3,
    NodeCData = 4,
    NodeComment = 5,
    NodeProcessing = 6,
    NodeDeclaration = 7,
    NodeDoctype = 8,
};

class Node {
public:
    virtual ~Node() = default;
    virtual int type() const = 0;
    // Element name; empty for text.
    virtual std::string name() const = 0;
    // Text of a text node; empty for an element.
    virtual std::string value() const = 0;
    virtual void setValue(const std::string& value) = 0;
    // Null for a node at the top of the document.
    virtual std::shared_ptr<Node> getParent() const = 0;
    virtual std::string startTag() const = 0;
    virtual std::string endTag() const = 0;
};

using NodeVisitor = std::function<bool(const std::shared_ptr<Node>&)>;

class Doc {
public:
    virtual ~Doc() = default;
    // Calls the visitor for every node in document order until it returns false.
    virtual void processNodes(const NodeVisitor& visitor) = 0;
    // The markup of the document (without the wrapping element, if one was added).
    virtual std::string toString() const = 0;
};

// Parses a rich text. `wrapInDiv` parses the text as the content of a "div"
// (so text and several elements at the top level are fine); `cleanHtml` runs
// it through HTML Tidy first. Null when the text does not parse.
std::shared_ptr<Doc> _parseDoc(std::string_view text, bool wrapInDiv = false, bool cleanHtml = false);

// Keeps elements whose name is in `acceptedTags` (ASCII case ignored).
// Elements that carry code or hidden content (script, style, iframe, object,
// svg, ...) are dropped with everything inside; any other element is
// replaced by its content. Comments and processing instructions go; CDATA
// becomes plain text.
void sanitiseTags(Doc& doc, const std::vector<std::string>& acceptedTags);

// Removes every attribute whose name is not in `acceptedAttributes` (ASCII
// case ignored), and every "href" whose target is not a plain web, mail,
// call or file address.
void sanitiseAttributes(Doc& doc, const std::vector<std::string>& acceptedAttributes);

// True when a link target may stay in shown markup.
bool isSafeLinkTarget(std::string_view href);

namespace my_pugi {
class Doc;
class _Node;
} // namespace my_pugi

} // namespace Xml
