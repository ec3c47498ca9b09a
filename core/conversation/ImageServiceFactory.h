// The factory through which the framework creates the image service.
#pragma once

struct ServiceFactories;

namespace conversation {

void addImageServiceFactory(ServiceFactories& factories);

} // namespace conversation
