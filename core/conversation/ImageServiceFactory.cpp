#include "core/conversation/ImageServiceFactory.h"

#include "core/conversation/ImageService.h"
#include "core/framework/ServiceFactories.h"

namespace conversation {

void addImageServiceFactory(ServiceFactories& factories)
{
    factories.image = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<ImageService>(core);
        return CreatedService<IImageService>{service, std::make_shared<ServiceContract<ImageService>>(service)};
    };
}

} // namespace conversation
