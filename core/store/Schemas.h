// Records of the SQLite access layer: typed values, table schemas, result
// rows and the argument records of fetches, inserts and deletes.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace teliq {
class guid;
}

namespace DatabaseWrapper {

// One typed column value: what is bound into a statement and what a result
// row holds. Copies share the image buffer.
struct DBType {
    enum Kind : int32_t {
        Text = 0,
        Integer = 1,
        Image = 2,
        TextLiteral = 3,
        Blob = 4,
        Float = 5,
        TextList = 6,
        GuidList = 7,
    };

    std::string stringValue;
    int64_t intValue = 0;
    std::shared_ptr<std::vector<unsigned char>> imageValue;
    float floatValue = 0.0f;
    std::vector<unsigned char> blobValue;
    Kind kind = Text;
    std::vector<std::string> stringListValue;

    DBType() = default;
    DBType(const std::string& text)
        : stringValue(text)
        , kind(Text)
    {
    }
    DBType(std::string&& text)
        : stringValue(std::move(text))
        , kind(Text)
    {
    }
    DBType(const char* text)
        : stringValue(text ? text : "")
        , kind(Text)
    {
    }
    // Integers (booleans as 1 or 0) convert implicitly.
    template <std::integral T>
    DBType(T value)
        : intValue(static_cast<int64_t>(value))
        , kind(Integer)
    {
    }
    DBType(std::shared_ptr<std::vector<unsigned char>> image)
        : imageValue(std::move(image))
        , kind(Image)
    {
    }
    DBType(std::vector<unsigned char> blob)
        : blobValue(std::move(blob))
        , kind(Blob)
    {
    }
    DBType(float value)
        : floatValue(value)
        , kind(Float)
    {
    }
    // Each guid is kept as its text form, in order.
    DBType(const std::vector<teliq::guid>& guids);

    static DBType textLiteral(std::string text);
    static DBType textList(std::vector<std::string> texts);
};

// The schema of one table: its name and its (column name, definition) pairs.
struct Schemas {
    std::string tableName;
    std::vector<std::pair<std::string, std::string>> columns;
    mutable std::string schemaText;

    // The parenthesised column-definition list, built once and cached.
    std::string schema() const;
};

// The rows of one query; the value of row r and column c is at
// r * columnNames.size() + c. A failed fetch has no rows and `failed` set,
// so that callers can tell a failure from an empty match.
struct QueryResults {
    std::vector<std::string> columnNames;
    std::vector<DBType> values;
    bool failed = false;
    int errorCode = 0;
};

enum DBOperatorType : int32_t {
    Equal = 0,
    LessThan = 1,
    GreaterThan = 2,
    Match = 3,
    In = 4,
};

using WhereTuple = std::tuple<std::string, DBType, DBOperatorType>;
using ColumnValue = std::pair<std::string, DBType>;
using Row = std::vector<ColumnValue>;

} // namespace DatabaseWrapper
