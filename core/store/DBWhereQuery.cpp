#include "core/store/DBWhereQuery.h"

#include "core/store/DBLog_p.h"

#include <charconv>
#include <system_error>

namespace DatabaseWrapper {

DBWhereCondition::DBWhereCondition(std::string column, DBType value, DBOperatorType operatorType)
    : column(std::move(column))
    , value(std::move(value))
    , operatorType(operatorType)
{
}

std::string DBWhereCondition::getString()
{
    const char* word = "=";
    switch (operatorType) {
    case Equal:
        word = "=";
        break;
    case LessThan:
        word = "<";
        break;
    case GreaterThan:
        word = ">";
        break;
    case Match:
        word = "MATCH";
        break;
    case In:
        word = "IN";
        break;
    }
    return column + " " + word + " " + getDBValueAsString(value, prefixMatch);
}

std::string DBWhereCondition::getDBValueAsString(DBType value, bool prefixMatch)
{
    switch (value.kind) {
    case DBType::Text:
        return prefixMatch ? quote(value.stringValue + "*") : quote(value.stringValue);
    case DBType::Integer:
        return std::to_string(value.intValue);
    case DBType::Image:
        DBASSERT_FAILED("false", "image is not supported");
        return {};
    case DBType::TextLiteral:
        return quote(value.stringValue);
    case DBType::Blob:
        DBASSERT_FAILED("false", "BLOB is not supported");
        return {};
    case DBType::Float: {
        // Always a decimal point: a desktop session may switch the C locale
        // to one that writes a comma, which SQL would read as two values.
        char buffer[64];
        const auto written = std::to_chars(
            buffer, buffer + sizeof buffer, static_cast<double>(value.floatValue), std::chars_format::fixed, 6);
        return std::string(buffer, written.ec == std::errc() ? written.ptr : buffer);
    }
    case DBType::TextList:
    case DBType::GuidList: {
        std::string text = "(";
        for (size_t i = 0; i < value.stringListValue.size(); ++i) {
            if (i > 0)
                text += ",";
            text += quote(value.stringListValue[i]);
        }
        return text + ")";
    }
    }
    return {};
}

std::string DBWhereCondition::quote(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string DBOperator::getString()
{
    return connector == 1 ? "OR" : "AND";
}

std::string DBWhereQuery::getQueryString() const
{
    std::string text = " WHERE";
    for (size_t g = 0; g < groups.size(); ++g) {
        text += " (";
        for (const auto& element : groups[g]) {
            text += " ";
            text += element ? element->getString() : std::string();
        }
        text += " ) ";
        if (g + 1 < groups.size())
            text += "AND";
    }
    return text;
}

} // namespace DatabaseWrapper
