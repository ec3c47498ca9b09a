// Lookups into result rows and the head of every SELECT statement.
#pragma once

#include "core/store/Schemas.h"

#include <string>
#include <vector>

namespace DatabaseWrapper {

// The value readers use for a column that a result does not have: empty
// text, integer 0, empty blob.
extern const DBType dummy;

// Position of `name` in results.columnNames, or -1.
int getResultIndex(const std::string& name, const QueryResults& results);

// A copy of the blob at `index` of `values`; an empty vector for a negative index.
std::vector<unsigned char> blobResultForKeyIndex(int index, const DBType* values);

} // namespace DatabaseWrapper

// "SELECT " + the columns joined with "," + " FROM", or the empty text when
// there is nothing to select.
std::string makeSelectQuery(const std::vector<std::string>& columns);
