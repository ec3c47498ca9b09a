// The pugixml documents behind the Xml interface, for this area's sources
// only (keeps pugixml out of the public header).
#pragma once

#include "core/richtext/Xml.h"

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Xml {

namespace detail {

struct DocData {
    pugi::xml_document doc;
    bool wrapped = false;
    // The wrapping "div" when wrapped, else the document itself.
    pugi::xml_node content() const { return wrapped ? doc.first_child() : pugi::xml_node(doc); }
};

// Text of a text node as markup: "&", "<" and ">" escaped.
void appendEscapedText(std::string& out, std::string_view text);
std::string startTagOf(const pugi::xml_node& node);
std::string endTagOf(const pugi::xml_node& node);

// Writes the children of `container` as markup. Text nodes go through
// `writeText`, which gets the node too (plain escaping when it is empty).
using TextWriter = std::function<void(std::string& out, std::string_view text, const pugi::xml_node& node)>;
void writeChildren(std::string& out, const pugi::xml_node& container, const TextWriter& writeText = {});

// Next node in document order after `node` and its subtree, not leaving `root`.
pugi::xml_node nextSkippingChildren(pugi::xml_node node, const pugi::xml_node& root);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace detail

namespace my_pugi {

class _Node : public Xml::Node {
public:
    _Node(std::shared_ptr<detail::DocData> owner, pugi::xml_node node)
        : m_owner(std::move(owner))
        , m_node(node)
    {
    }

    int type() const override { return static_cast<int>(m_node.type()); }
    std::string name() const override { return m_node.name(); }
    std::string value() const override { return m_node.value(); }
    void setValue(const std::string& value) override { m_node.set_value(value.c_str()); }
    std::shared_ptr<Xml::Node> getParent() const override;
    std::string startTag() const override { return detail::startTagOf(m_node); }
    std::string endTag() const override { return detail::endTagOf(m_node); }

    const pugi::xml_node& pugiNode() const { return m_node; }

private:
    std::shared_ptr<detail::DocData> m_owner;
    pugi::xml_node m_node;
};

class Doc : public Xml::Doc {
public:
    explicit Doc(std::shared_ptr<detail::DocData> data)
        : m_data(std::move(data))
    {
    }

    void processNodes(const NodeVisitor& visitor) override;
    std::string toString() const override;

    pugi::xml_node content() const { return m_data->content(); }
    const std::shared_ptr<detail::DocData>& data() const { return m_data; }
    void replaceData(std::shared_ptr<detail::DocData> data) { m_data = std::move(data); }

private:
    std::shared_ptr<detail::DocData> m_data;
};

} // namespace my_pugi
} // namespace Xml
