// Makes message rich text safe to show and clickable: the markup is cleaned
// down to the accepted elements and attributes, named entities become
// characters, and, with a hyperlink replacer, addresses in the text become
// links.
//
// Whatever the input, the result holds no script: no element outside the
// accepted list, no attribute outside it, and no link target other than a
// web, mail, call or file address.
#pragma once

#include <memory>
#include <mutex>
#include <string>

class HyperlinkReplacer;

class RichTextTransformer {
public:
    // Finds every kind of link, with a replacer made on first use.
    RichTextTransformer();
    // Finds the links of `replacer`; none when it is null.
    explicit RichTextTransformer(std::shared_ptr<HyperlinkReplacer> replacer);

    // `receivedHtml`: the text is HTML from elsewhere rather than markup of
    // our own. Either way, text that is not well-formed XML (or that uses
    // HTML's named entities) is first cleaned into XML by HTML Tidy, so that
    // nothing a sender wrote is lost; well-formed text is read directly.
    std::string processContent(const std::string& html, bool receivedHtml);

private:
    const HyperlinkReplacer* replacer();

    bool m_defaultReplacer;
    std::once_flag m_replacerOnce;
    std::shared_ptr<HyperlinkReplacer> m_replacer;
};
