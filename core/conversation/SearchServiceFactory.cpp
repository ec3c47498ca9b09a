#include "core/conversation/SearchServiceFactory.h"

#include "core/conversation/SearchService.h"
#include "core/framework/ServiceFactories.h"

namespace conversation {

void addSearchServiceFactory(ServiceFactories& factories)
{
    factories.search = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<SearchService>(core);
        return CreatedService<ISearchService>{service, service};
    };
}

} // namespace conversation
