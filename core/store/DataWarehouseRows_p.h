// Reading result rows by column name: a column the result lacks reads as the
// empty value (empty text, 0, false, the null id), so a missing column never
// stops a load.
#pragma once

#include "core/runtime/Guid.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/IDBWrapper.h"
#include "core/store/Schemas.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace DataWarehouseRows {

class Reader {
public:
    explicit Reader(DatabaseWrapper::QueryResults& results)
        : mResults(results)
        , mOwnedResults(&results)
        , mColumns(results.columnNames.size())
        , mRows(mColumns == 0 ? 0 : results.values.size() / mColumns)
    {
    }
    // Over results shared with others: takeText copies.
    explicit Reader(const DatabaseWrapper::QueryResults& results)
        : mResults(results)
        , mColumns(results.columnNames.size())
        , mRows(mColumns == 0 ? 0 : results.values.size() / mColumns)
    {
    }

    size_t size() const { return mRows; }
    bool empty() const { return mRows == 0; }
    int column(const std::string& name) const { return DatabaseWrapper::getResultIndex(name, mResults); }

    const DatabaseWrapper::DBType& cell(size_t row, int column) const
    {
        return column < 0 ? DatabaseWrapper::dummy : mResults.values[row * mColumns + static_cast<size_t>(column)];
    }
    const std::string& text(size_t row, int column) const { return cell(row, column).stringValue; }
    // Moves the text out of the result (the cell is left empty), or copies
    // it when the reader was given results it may not change.
    std::string takeText(size_t row, int column)
    {
        if (column < 0)
            return {};
        if (mOwnedResults == nullptr)
            return text(row, column);
        return std::move(mOwnedResults->values[row * mColumns + static_cast<size_t>(column)].stringValue);
    }
    int64_t integer(size_t row, int column) const { return cell(row, column).intValue; }
    bool flag(size_t row, int column) const { return cell(row, column).intValue != 0; }
    // Text that is not a UUID gives the null id.
    teliq::guid id(size_t row, int column) const { return teliq::guid(cell(row, column).stringValue); }

private:
    const DatabaseWrapper::QueryResults& mResults;
    DatabaseWrapper::QueryResults* mOwnedResults = nullptr;
    size_t mColumns;
    size_t mRows;
};

// One where group per id, each matching `column` to that id: a batch delete
// of those rows.
inline DatabaseWrapper::IDBWrapper::WhereGroups idGroups(const std::string& column, const std::vector<teliq::guid>& ids)
{
    DatabaseWrapper::IDBWrapper::WhereGroups groups;
    groups.reserve(ids.size());
    for (const auto& id : ids)
        groups.push_back({{column, id.toTeliqString(), DatabaseWrapper::Equal}});
    return groups;
}

} // namespace DataWarehouseRows
