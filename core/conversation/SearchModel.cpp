#include "core/conversation/SearchModel.h"

#include "core/runtime/ICoreFramework.h"
#include "core/store/IDataWarehouse.h"

namespace model {

SearchModel::SearchModel(teliq::handle<ICoreFramework> coreFramework)
{
    if (auto core = std::weak_ptr<ICoreFramework>(coreFramework).lock())
        mDataWarehouse = core->getDataWarehouse();
}

SearchModel::~SearchModel() = default;

} // namespace model
