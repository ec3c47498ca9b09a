#include "core/store/Schemas.h"

#include "core/runtime/Guid.h"

namespace DatabaseWrapper {

DBType::DBType(const std::vector<teliq::guid>& guids)
    : kind(GuidList)
{
    stringListValue.reserve(guids.size());
    for (const auto& guid : guids)
        stringListValue.push_back(guid.toTeliqString());
}

DBType DBType::textLiteral(std::string text)
{
    DBType value(std::move(text));
    value.kind = TextLiteral;
    return value;
}

DBType DBType::textList(std::vector<std::string> texts)
{
    DBType value;
    value.kind = TextList;
    value.stringListValue = std::move(texts);
    return value;
}

std::string Schemas::schema() const
{
    if (!schemaText.empty())
        return schemaText;
    // Written exactly as given: the schema version is computed over this text.
    std::string text = "(";
    bool first = true;
    for (const auto& [name, definition] : columns) {
        if (!first)
            text += ",";
        first = false;
        text += name;
        text += " ";
        text += definition;
    }
    text += ")";
    schemaText = text;
    return text;
}

} // namespace DatabaseWrapper
