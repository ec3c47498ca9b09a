// Notes have no table: the store accepts them and keeps nothing.
#include "core/store/DataWarehouse.h"

void DataWarehouse::storeNotesAsync(const std::vector<std::shared_ptr<model::Note>>&)
{
}

void DataWarehouse::removeNoteAsync(const teliq::guid&)
{
}
