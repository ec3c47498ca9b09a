#include "core/store/DBWrapperUtils.h"

#include "core/store/DBLog_p.h"

namespace DatabaseWrapper {

const DBType dummy{std::string()};

int getResultIndex(const std::string& name, const QueryResults& results)
{
    for (size_t i = 0; i < results.columnNames.size(); ++i) {
        if (results.columnNames[i] == name)
            return static_cast<int>(i);
    }
    if (!results.columnNames.empty())
        DBASSERT_FAILED("results.columnNames.empty() || result >= 0", "");
    return -1;
}

std::vector<unsigned char> blobResultForKeyIndex(int index, const DBType* values)
{
    if (index < 0 || values == nullptr)
        return dummy.blobValue;
    return values[index].blobValue;
}

} // namespace DatabaseWrapper

std::string makeSelectQuery(const std::vector<std::string>& columns)
{
    std::string joined;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            joined += ",";
        joined += columns[i];
    }
    if (joined.empty())
        return {};
    return "SELECT " + joined + " FROM";
}
