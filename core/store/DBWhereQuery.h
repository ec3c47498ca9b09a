// A small object model of where clauses rendered as SQL text, for the fetch
// and the delete that take a ready where text. Every text value is written
// as a single-quoted SQL literal, so no value can change the statement.
#pragma once

#include "core/store/Schemas.h"

#include <memory>
#include <string>
#include <vector>

namespace DatabaseWrapper {

class DBQueryElement {
public:
    virtual ~DBQueryElement() = default;
    virtual std::string getString() = 0;
};

class DBWhereCondition : public DBQueryElement {
public:
    DBWhereCondition(std::string column, DBType value, DBOperatorType operatorType);

    std::string getString() override;

    static std::string getDBValueAsString(DBType value, bool prefixMatch);
    // 'text' with every single quote doubled.
    static std::string quote(const std::string& text);

    std::string column;
    DBType value;
    DBOperatorType operatorType;
    bool prefixMatch = false;
};

class DBOperator : public DBQueryElement {
public:
    explicit DBOperator(int32_t connector)
        : connector(connector)
    {
    }

    // "OR" for 1, "AND" for anything else.
    std::string getString() override;

    int32_t connector;
};

class DBWhereQuery {
public:
    std::string getQueryString() const;

    std::vector<std::vector<std::shared_ptr<DBQueryElement>>> groups;
};

} // namespace DatabaseWrapper
