// The search service's model, owned by the search service.
#pragma once

namespace model {

class ISearchModel {
public:
    virtual ~ISearchModel() = default;
};

} // namespace model
