// The search service's model: it holds the local store weakly for the
// searches that read it. The search service creates it when it starts.
#pragma once

#include "core/model/ISearchModel.h"
#include "core/runtime/Handle.h"

#include <mutex>

class ICoreFramework;
class IDataWarehouse;

namespace model {

class SearchModel : public ISearchModel {
public:
    explicit SearchModel(teliq::handle<ICoreFramework> coreFramework);
    ~SearchModel() override;

private:
    std::mutex mMutex;
    teliq::handle<IDataWarehouse> mDataWarehouse;
};

} // namespace model
