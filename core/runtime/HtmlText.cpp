#include "core/runtime/HtmlText.h"

#include "core/runtime/StringUtils.h"

std::string replaceText(const std::string& text, const std::string& from, const std::string& to)
{
    return StringUtils::replaceAll_(text, from, to);
}

std::string htmlEncodeSimple(const std::string& text)
{
    // "&" first, so the ampersands of the later entities stay as they are.
    std::string out = replaceText(text, "&", "&amp;");
    out = replaceText(out, "'", "&apos;");
    out = replaceText(out, "\"", "&quot;");
    out = replaceText(out, "<", "&lt;");
    return replaceText(out, ">", "&gt;");
}

std::string replaceMarker(const std::string& text, const std::string& name, const std::string& value)
{
    const std::string plain = "{{" + name + "}}";
    const std::string encoding = "{{" + name + ":encode}}";
    // A value holding the name could recreate a placeholder, so it fills one place only.
    const bool once = name.empty() || value.find(name) != std::string::npos;
    std::string current = text;
    while (true) {
        std::size_t at = current.find(plain);
        std::size_t length = plain.size();
        std::string inserted;
        if (at != std::string::npos) {
            inserted = value;
        } else {
            at = current.find(encoding);
            if (at == std::string::npos)
                return current;
            length = encoding.size();
            inserted = htmlEncodeSimple(value);
        }
        current = current.substr(0, at) + inserted + current.substr(at + length);
        if (once)
            return current;
    }
}
