// The factories through which the framework creates the contact and the
// calendar service.
#pragma once

struct ServiceFactories;

namespace people {

void addServiceFactories(ServiceFactories& factories);

} // namespace people
